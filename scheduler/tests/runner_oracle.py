#!/usr/bin/python3
"""Follows random tasks through the running scheduler (runner_probe) and checks every reminder shown
against what a user expects: the task's occurrences from python-dateutil's rrule, the local clock from
the time zone database, and the runner's rules for late and missed runs.

Covered: chosen weekdays; the nth and last weekday of the month; days of chosen weeks; the last day of
the month; semi-monthly dates with an offset; every n minutes, hours, days, weeks, months, years;
monthly and yearly days a month lacks (carried into the next month and kept, as the rules say);
end moments (also one at the n-th occurrence: a count); excluded weekends, weekdays, holidays and
chosen weekdays, skipped or moved to the next or previous valid day; excluded hours; times near
midnight; the local clock put forward and back (Europe/Berlin, America/New_York and
Australia/Lord_Howe with its half hour); a program started after missing occurrences, with "skip if
missed" and the days a missed task may still run; the clock set forward (a machine resumed from
sleep) and back while the program runs; a task that asks before each run; the next run skipped once.

What a user expects, and the program does:
  - an occurrence runs when the local clock first shows its moment or a later one, after the run
    before it; one the clock skips (put forward, resumed from sleep) runs when it shows the next
    moment, and several such run once;
  - the clock showing a moment a second time (put back) runs nothing again;
  - a run late by more than ten minutes, of a task that skips late runs, is skipped; a run missed by
    more than the days allowed (one when none are set) is skipped, or asked about for a program
    task that warns; after a late run the task goes on at its first occurrence after that run (a
    later day, or more than a minute later that day; a task that skips late runs and was missed on
    an earlier day, from that day's start);
  - an excluded day's occurrence does not run; moved, it runs once on the nearest valid day at its
    time, unless that moment had passed when the task came to the excluded occurrence, and nothing
    runs twice at one moment;
  - nothing runs after the task's end moment;
  - a "Day of Week" task's runs keep to its weekdays: it has no excluded days.
Left out: excluded hours that 200 steps of the rule don't leave (the table of schedule_rules_test and
the exception tests show where the task goes then).

Usage: runner_oracle.py PATH_TO_RUNNER_PROBE [TASKS] [SEED]   (prints disagreements; exit 1 if any)
"""
import datetime as dt
import random
import subprocess
import sys
from zoneinfo import ZoneInfo

from dateutil.rrule import (DAILY, HOURLY, MINUTELY, MONTHLY, WEEKLY, YEARLY, FR, MO, SA, SU, TH,
                            TU, WE, rrule)

DAY_ZERO = dt.date(1801, 1, 1).toordinal() - 4  # day number 4 is 1 January 1801
WEEKDAYS = [SU, MO, TU, WE, TH, FR, SA]          # the task's Sunday..Saturday flags
UTC = dt.timezone.utc
ZONES = ["UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe"]
# Zone changes the moments are drawn near: (zone, local date and time of the change).
CHANGES = [("Europe/Berlin", dt.datetime(2027, 3, 28, 2, 0)), ("Europe/Berlin", dt.datetime(2027, 10, 31, 2, 0)),
           ("America/New_York", dt.datetime(2027, 3, 14, 2, 0)),
           ("America/New_York", dt.datetime(2027, 11, 7, 1, 0)),
           ("Australia/Lord_Howe", dt.datetime(2027, 4, 4, 1, 30)),
           ("Australia/Lord_Howe", dt.datetime(2027, 10, 3, 2, 0))]


def dnum(d):
    return d.toordinal() - DAY_ZERO


def rt_time(t):
    """A wall time as the runtime's centiseconds plus one."""
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + 1


def text(m):
    return m.strftime("%Y-%m-%d %H:%M")


# ---- the local clock ----------------------------------------------------------------------------

class Clock:
    """The local clock's reading over real time (seconds since the epoch), with one optional jump:
    when real time reaches `jump_at` it goes on from `jump_at + jump` (the probe's model)."""

    def __init__(self, zone):
        self.zone = ZoneInfo(zone)

    def reading(self, s):
        return dt.datetime.fromtimestamp(s, UTC).astimezone(self.zone).replace(tzinfo=None)

    def instants(self, m):
        """Real instants at which the reading becomes m: one, two (a repeated hour), or, in a
        skipped hour, the instant of the change."""
        a = int(m.replace(fold=0, tzinfo=self.zone).timestamp())
        b = int(m.replace(fold=1, tzinfo=self.zone).timestamp())
        if self.reading(a) == m or self.reading(b) == m:
            return sorted({x for x in (a, b) if self.reading(x) == m})
        lo, hi = min(a, b), max(a, b)
        while lo < hi:
            mid = (lo + hi) // 2
            if self.reading(mid) >= m:
                hi = mid
            else:
                lo = mid + 1
        return [lo]

    def first_at_or_after(self, p, m):
        """The first real instant from p on at which the reading shows m or later."""
        if self.reading(p) >= m:
            return p
        later = [x for x in self.instants(m) if x >= p]
        return min(later) if later else None


# ---- occurrences --------------------------------------------------------------------------------

def carried_months(start, months):
    """Monthly steps that keep the day and carry it past a short month's end, keeping the carried
    day from then on (the rules' monthly and yearly steps)."""
    m = start
    while True:
        yield m
        y, mo = divmod(m.month - 1 + months, 12)
        first = dt.datetime(m.year + y, mo + 1, 1, m.hour, m.minute)
        m = first + dt.timedelta(days=m.day - 1)


def occurrences(rule, start):
    if rule["carry"]:
        return carried_months(start, rule["carry"])
    args = dict(rule["rrule"])
    offset = args.pop("offset", 0)
    base = start - dt.timedelta(days=offset)
    return (o + dt.timedelta(days=offset) for o in rrule(dtstart=base, **args))


# ---- random tasks -------------------------------------------------------------------------------

def days_text(chosen):
    return "".join("SMTWTFS"[i] if i in chosen else "-" for i in range(7))


def random_rule(rng):
    """(probe fields, rule, whether runs are minute-exact, span of days watched)."""
    kind = rng.choice(["weekdays", "dom-weekdays", "nth", "days-of-weeks", "last-day", "semi-1st",
                       "semi-last", "monthly", "monthly-late", "yearly", "feb29", "min", "hou", "day",
                       "wee", "mon", "mon-late", "yea", "once"])
    chosen = sorted(rng.sample(range(7), rng.randint(1, 7)))
    weeks = sorted(rng.sample(range(5), rng.randint(1, 5)))
    weeks_text = "".join("1234L"[i] if i in weeks else "-" for i in range(5))
    rule = {"carry": 0, "rrule": None, "kind": kind}
    if kind == "weekdays":
        rule["rrule"] = dict(freq=DAILY, byweekday=[WEEKDAYS[i] for i in chosen])
        return f"type=DayOfWeek days={days_text(chosen)}", rule, False, 40
    if kind == "dom-weekdays":
        rule["rrule"] = dict(freq=DAILY, byweekday=[WEEKDAYS[i] for i in chosen])
        return f"type=DayOfMonth days={days_text(chosen)}", rule, False, 40
    if kind == "nth":
        nths = [w + 1 if w < 4 else -1 for w in weeks]
        rule["rrule"] = dict(freq=MONTHLY, byweekday=[WEEKDAYS[i](n) for i in chosen for n in nths])
        return f"type=DayOfMonth days={days_text(chosen)} weeks={weeks_text}", rule, False, 200
    if kind == "days-of-weeks":
        monthdays = set()
        for w in weeks:
            monthdays |= set(range(-7, 0)) if w == 4 else set(range(7 * w + 1, 7 * w + 8))
        rule["rrule"] = dict(freq=MONTHLY, bymonthday=sorted(monthdays))
        return f"type=DayOfMonth weeks={weeks_text}", rule, False, 70
    if kind == "last-day":
        rule["rrule"] = dict(freq=MONTHLY, bymonthday=-1)
        return "type=DayOfMonth last=1", rule, False, 400
    if kind in ("semi-1st", "semi-last"):
        offset = rng.choice([0, 0, 1, 3, -1, -2])
        rule["rrule"] = dict(freq=MONTHLY, bymonthday=[1, 15] if kind == "semi-1st" else [15, -1], offset=offset)
        repeat = "1st15" if kind == "semi-1st" else "15last"
        return f"type=Monthly repeat={repeat} offset={offset}", rule, False, 300
    if kind == "monthly":
        rule["rrule"] = dict(freq=MONTHLY)
        return "type=Monthly", rule, False, 500
    if kind in ("monthly-late", "feb29"):
        rule["carry"] = 1 if kind == "monthly-late" else 12
        return "type=Monthly" if kind == "monthly-late" else "type=Yearly", rule, False, 1500
    if kind == "yearly":
        rule["rrule"] = dict(freq=YEARLY)
        return "type=Yearly", rule, False, 1500
    if kind == "once":
        rule["rrule"] = dict(freq=DAILY, count=1)
        return "type=Once", rule, False, 10
    if kind == "mon-late":
        n = rng.choice([1, 2, 5])
        rule["carry"] = n
        return f"type=Custom every={n} unit=Months", rule, False, 400 * n
    spelling = {"min": "Minute(s)", "hou": "HOURS", "day": "day(s)", "wee": "Weeks", "mon": "month(s)",
                "yea": "Year(s)"}
    n = rng.choice({"min": [5, 15, 45, 90, 1439, 1500], "hou": [1, 2, 5, 23, 25], "day": [1, 2, 3, 10],
                    "wee": [1, 2, 3], "mon": [1, 2, 6, 13], "yea": [1, 2]}[kind])
    freq = {"min": MINUTELY, "hou": HOURLY, "day": DAILY, "wee": WEEKLY, "mon": MONTHLY, "yea": YEARLY}[kind]
    rule["rrule"] = dict(freq=freq, interval=n)
    span = {"min": max(2, n // 60), "hou": max(3, n // 3), "day": 12 * n, "wee": 40 * n, "mon": 300 * n,
            "yea": 1500 * n}[kind]
    return f"type=Custom every={n} unit={spelling[kind]}", rule, kind in ("min", "hou"), span


def random_start(rng, kind, zone):
    """A first occurrence; near a change of the zone's clock or near midnight as often as not."""
    near = [c for c in CHANGES if c[0] == zone]
    if near and rng.random() < 0.6:
        _, change = rng.choice(near)
        day = change - dt.timedelta(days=rng.choice([0, 0, 1, 2, 7]))
        clock = rng.choice([dt.time(change.hour, 30), dt.time(change.hour, 15), dt.time(change.hour, 0),
                            dt.time(change.hour + 1, 0), dt.time(0, 0), dt.time(23, 59)])
    else:
        day = dt.datetime(rng.randint(2026, 2028), rng.randint(1, 12), rng.randint(1, 28))
        clock = rng.choice([dt.time(0, 0), dt.time(0, 1), dt.time(23, 59), dt.time(12, 0),
                            dt.time(rng.randint(0, 23), rng.randint(0, 59))])
    start = dt.datetime.combine(day.date(), clock)
    if kind in ("monthly-late", "mon-late"):
        start = start.replace(month=rng.choice([1, 3, 5, 8, 10, 12]), day=rng.choice([29, 30, 31]))
    if kind == "feb29":
        start = start.replace(year=rng.choice([2028, 2032]), month=2, day=29)
    return start


def excluded_day(task, d, holidays):
    wd = (d.weekday() + 1) % 7  # 0 Sunday
    if task.get("weekends") and wd in (0, 6):
        return True
    if task.get("weekdays") and not task.get("weekends") and 1 <= wd <= 5:
        return True
    if task.get("holidays") and d in holidays:
        return True
    other = task.get("other", "")
    return len(other) > wd and other[wd] == "Y"


def in_window(task, m):
    if "wbegin" not in task:
        return False
    t = rt_time(m.time())
    b, e = task["wbegin"], task["wend"] or 8640000
    return b <= t <= e if b <= e else (t > b or t < e)


def shown_once(zone, m):
    z = ZoneInfo(zone)
    return z.utcoffset(m.replace(fold=0)) == z.utcoffset(m.replace(fold=1))


def random_case(rng):
    zone = rng.choice(ZONES)
    fields, rule, exact, span = random_rule(rng)
    kind = rule["kind"]
    start = random_start(rng, kind, zone)
    plain = rule["rrule"] and rule["rrule"]["freq"] in (MONTHLY, YEARLY) and set(rule["rrule"]) <= {"freq", "interval"}
    if plain and start.day > 28:
        # A day some months lack: the rules carry it (rrule would leave those months out).
        rule["carry"] = rule["rrule"].get("interval", 1) * (12 if rule["rrule"]["freq"] == YEARLY else 1)
    task = {}
    options = []
    # Day exceptions (the rules leave them out for "Once" and "Day of Week" tasks).
    if kind != "once" and rng.random() < 0.45:
        choice = rng.choice(["weekends", "weekdays", "holidays", "other", "weekends+holidays"])
        if "weekends" in choice:
            task["weekends"] = 1
        if choice == "weekdays":
            task["weekdays"] = 1
        if "holidays" in choice:
            task["holidays"] = 1
        if choice == "other":
            task["other"] = "".join(rng.choice("Y--") for _ in range(7))
        task["shift"] = rng.choice("SNP")
    # Excluded hours, for minutes and hours: no more than 150 occurrences in a row inside them.
    if exact and rng.random() < 0.35:
        b = rng.choice([dt.time(22, 0), dt.time(23, 0), dt.time(9, 0), dt.time(0, 0), dt.time(1, 30)])
        e = rng.choice([dt.time(6, 0), dt.time(1, 0), dt.time(17, 0), dt.time(2, 30), dt.time(0, 0)])
        task["wbegin"], task["wend"] = rt_time(b), (0 if e == dt.time(0, 0) else rt_time(e))
        length = (task["wend"] or 8640001) - task["wbegin"]
        if length <= 0:
            length += 8640000
        step = rule["rrule"]["interval"] * (6000 if rule["rrule"]["freq"] == MINUTELY else 360000)
        if length // step >= 150:
            # Beyond 200 steps the rules place the task at the window's end instead (a test's
            # table shows that); left out here.
            del task["wbegin"], task["wend"]
    holidays = set()
    if task.get("holidays") or rng.random() < 0.2:
        for _ in range(rng.randint(1, 6)):
            holidays.add((start + dt.timedelta(days=rng.randint(0, min(span, 60)))).date())
    if kind == "once":
        span = 10
    # The first occurrence must be one the task runs at: a form stores it out of its exceptions.
    occ = occurrences(rule, start)
    first = None
    for _ in range(5000):
        o = next(occ, None)
        if o is None:
            break
        if not in_window(task, o) and not excluded_day(task, o.date(), holidays):
            first = o
            break
    if first is None:
        return None
    # The end: a moment, or the n-th occurrence (a count).
    if rng.random() < 0.3:
        every = list(zip(range(40), occurrences(rule, first)))
        if rng.random() < 0.5:
            end = every[min(len(every) - 1, rng.randint(1, 12))][1]
            task["expd"], task["expt"] = dnum(end.date()), rt_time(end.time())
        else:
            end = first + dt.timedelta(days=rng.randint(0, max(1, span // 2)), minutes=rng.randint(-600, 600))
            end = max(end, first)
            task["expd"] = dnum(end.date())
            task["expt"] = 0 if rng.random() < 0.3 else rt_time(end.time())
    # When the program starts looking: at the first occurrence, or after missing some.
    now = first
    missed = rng.random() < 0.35
    if missed:
        now = first + rng.choice([dt.timedelta(minutes=5), dt.timedelta(minutes=11), dt.timedelta(hours=3),
                                  dt.timedelta(days=1, minutes=-1), dt.timedelta(days=1, hours=2),
                                  dt.timedelta(days=2, hours=5), dt.timedelta(days=9)])
    # The program starts at a reading the clock shows once (mktime's choice elsewhere is its own).
    while not shown_once(zone, now):
        now -= dt.timedelta(hours=3)
    task["skipmissed"] = int(rng.random() < 0.4)
    task["userskip"] = int(rng.random() < 0.15)
    task["skipnext"] = int(rng.random() < 0.1)
    task["warn"] = int(rng.random() < 0.3)
    task["kind"] = rng.choice(["msg", "both"])
    skipdays = rng.choice([0, 0, 1, 3])
    until = (now + dt.timedelta(days=span)).date()
    jump = None
    if rng.random() < 0.3:
        at = now + dt.timedelta(minutes=rng.randint(30, max(31, span * 1440 // 2)))
        at = at.replace(second=0)
        if shown_once(zone, at):
            jump = (at, rng.choice([-3600, -600, -2 * 86400, 3 * 3600, 9 * 3600, 2 * 86400, 5 * 86400]))
    return dict(zone=zone, fields=fields, rule=rule, exact=exact, first=first, task=task, holidays=holidays,
                now=now, until=until, skipdays=skipdays, jump=jump)


def probe_line(c):
    t = c["task"]
    parts = [c["fields"], f"date={dnum(c['first'].date())} time={rt_time(c['first'].time())}", f"tz={c['zone']}",
             f"nowd={dnum(c['now'].date())} nowt={rt_time(c['now'].time())} until={dnum(c['until'])}",
             f"skipdays={c['skipdays']}"]
    for key in ("weekends", "weekdays", "holidays", "other", "shift", "wbegin", "wend", "expd", "expt",
                "skipmissed", "warn", "kind", "userskip", "skipnext"):
        if key in t:
            parts.append(f"{key}={t[key]}")
    if c["holidays"]:
        parts.append("hol=" + ",".join(str(dnum(d)) for d in sorted(c["holidays"])))
    if c["jump"]:
        at, secs = c["jump"]
        parts.append(f"jumpd={dnum(at.date())} jumpt={rt_time(at.time())} jumps={secs}")
    return " ".join(parts)


# ---- what the user expects ----------------------------------------------------------------------

def describe(c):
    t = c["task"]
    extra = " ".join(f"{k}={v}" for k, v in sorted(t.items()) if k not in ("kind",))
    jump = f" jump {text(c['jump'][0])} {c['jump'][1]:+d}s" if c["jump"] else ""
    hol = " holidays " + ",".join(str(d) for d in sorted(c["holidays"])) if c["holidays"] else ""
    return (f"{c['rule']['kind']} [{c['fields']}] first {text(c['first'])} {c['zone']} kind={t['kind']} {extra} "
            f"start {text(c['now'])} skipdays={c['skipdays']}{hol}{jump}")


class Expect:
    def __init__(self, c):
        self.c = c
        self.t = c["task"]
        self.clock = Clock(c["zone"])
        self.runs, self.asked = [], []
        self.end = None
        if self.t.get("expd"):
            d = DAY_ZERO + self.t["expd"]
            e = self.t.get("expt", 0)
            # An end time of 0 is the end of that day (its last centisecond).
            self.end = dt.datetime.fromordinal(d) + dt.timedelta(milliseconds=((e or 8640000) - 1) * 10)

    def after_end(self, m):
        return self.end is not None and m > self.end

    def next_after(self, ref_date, ref, exact):
        """The first occurrence past the reference: a later day than ref_date, or on that day more
        than a minute after ref (after it, for minutes and hours)."""
        margin = dt.timedelta(0) if exact else dt.timedelta(minutes=1)
        for o in occurrences(self.c["rule"], self.c["first"]):
            if o > ref + margin or (not exact and o.date() > ref_date):
                return o
            if o.year > 2100:
                return None
        return None

    def late_seconds(self, m, reading):
        """Time passed since the latest instant the clock showed m, judged at the reading."""
        return self.clock.instants(reading)[0] - self.clock.instants(m)[-1]

    def decide(self, m, reading):
        """Runs (True), skips (False) a due occurrence m found at the reading."""
        if self.t["skipmissed"] and self.late_seconds(m, reading) > 600:
            return False
        limit = dt.datetime.combine(m.date() + dt.timedelta(days=self.c["skipdays"] or 1), m.time())
        if reading.replace(second=0) <= limit:
            if self.t.get("userskip"):
                self.asked.append("Confirm Task")
            return True
        if not self.t["warn"] or self.t["kind"] == "msg":
            return False
        self.asked.append("Missed Task")
        return True

    def shifted(self, o):
        """Where an excluded occurrence goes: None when it is skipped."""
        shift = self.t.get("shift", "S")
        if shift == "S":
            return None
        step = 1 if shift == "N" else -1
        for i in range(366):
            d = o.date() + dt.timedelta(days=step * i)
            if not excluded_day(self.t, d, self.c["holidays"]):
                return dt.datetime.combine(d, o.time())
        return o

    def own_runs_at(self, m):
        """The task runs by its own schedule at m (its rules and end applied)."""
        if self.c["rule"]["kind"] == "once":
            return m == self.c["first"]
        for o in occurrences(self.c["rule"], self.c["first"]):
            if o >= m:
                return (o == m and not in_window(self.t, o) and not excluded_day(self.t, o.date(), self.c["holidays"])
                        and not self.after_end(o))
        return False

    def follow(self):
        c = self.c
        kind = c["rule"]["kind"]
        days_rules = kind not in ("once", "weekdays")
        until_real = int(dt.datetime.combine(c["until"] + dt.timedelta(days=1), dt.time(0)).replace(
            tzinfo=self.clock.zone).timestamp())
        pos = int(c["now"].replace(tzinfo=self.clock.zone).timestamp())
        self.jump_at = int(c["jump"][0].replace(tzinfo=self.clock.zone).timestamp()) if c["jump"] else None
        self.jump = c["jump"][1] if c["jump"] else 0
        task_at = c["first"]   # the task's stored occurrence (None once ended)
        skip_next = bool(self.t.get("skipnext"))
        copies = []            # pending shifted copies
        for _ in range(20000):
            # The next thing due: the task's occurrence or a copy's, whichever the clock shows first.
            items = ([("task", task_at)] if task_at else []) + [("copy", m) for m in sorted(copies)]
            best = None
            for what, m in items:
                s, jumped = self.fire(pos, m)
                if s is not None and (best is None or s < best[0]):
                    best = (s, what, m, jumped)
            if best is None:
                break
            pos, what, m, jumped = best
            if jumped:
                self.jump_at = None
            reading = self.clock.reading(pos)
            if reading.date() > c["until"]:
                break
            if what == "copy":
                copies.remove(m)
                if self.decide(m, reading):
                    self.runs.append(text(reading))
                continue
            if not skip_next and self.decide(m, reading):
                self.runs.append(text(reading))
            skip_next = False
            if kind == "once":
                task_at = None
                continue
            if m.date() < reading.date() and self.t["skipmissed"]:
                # From the start of the day (time 0: a centisecond before midnight).
                ref = dt.datetime.combine(reading.date(), dt.time(0)) - dt.timedelta(microseconds=10000)
            else:
                ref = reading
            nxt = self.next_after(reading.date(), ref, c["exact"])
            if nxt is None or self.after_end(nxt):
                task_at = None
                continue
            steps = 0
            while days_rules and in_window(self.t, nxt) and steps < 200:
                steps += 1
                nxt = self.next_after(nxt.date(), nxt, True)
            if nxt is None or self.after_end(nxt):
                task_at = None
                continue
            task_at = nxt
            if days_rules and excluded_day(self.t, nxt.date(), c["holidays"]):
                skip_next = True
                target = self.shifted(nxt)
                if (target is not None and target >= reading.replace(second=0) and not self.own_runs_at(target)
                        and target not in copies and not self.after_end(target)):
                    copies.append(target)
        return self.runs

    def fire(self, pos, m):
        """(the first real instant from pos on at which the probe's clock shows m or later, whether
        the clock has jumped by then): before the jump on the clock as it runs, then on from the
        instant it jumps to."""
        if self.jump_at is not None:
            s = self.clock.first_at_or_after(pos, m)
            if s is not None and s < self.jump_at:
                return s, False
            return self.clock.first_at_or_after(self.jump_at + self.jump, m), True
        return self.clock.first_at_or_after(pos, m), False

    def listed(self):
        """The moments the views list for the task as stored, from the start moment on: its own
        occurrences and shifted copies, each at the moment it is set for."""
        c = self.c
        kind = c["rule"]["kind"]
        out = set()
        if kind == "once":
            return [text(c["first"])] if c["first"] >= c["now"] and not self.t.get("skipnext") else []
        prev = c["now"]
        for o in occurrences(c["rule"], c["first"]):
            if o == c["first"] and self.t.get("skipnext"):
                prev = max(prev, o)
                continue
            if o.date() > c["until"] or self.after_end(o):
                break
            if in_window(self.t, o):
                continue
            if kind != "weekdays" and excluded_day(self.t, o.date(), c["holidays"]):
                target = self.shifted(o)
                if target is not None and target >= prev and not self.after_end(target):
                    out.add(target)
            elif o >= c["now"]:
                out.add(o)
            prev = max(prev, o)
        return [text(m) for m in sorted(out) if m >= c["now"] and m.date() <= c["until"]]


def first_difference(want, have):
    w, h = want.split(","), have.split(",")
    i = next((i for i, (a, b) in enumerate(zip(w, h)) if a != b), min(len(w), len(h)))
    return f"  first difference at run {i + 1}: expected {w[i:i + 3]}, program {h[i:i + 3]}"


def main():
    probe = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20261217
    rng = random.Random(seed)
    cases = []
    while len(cases) < count:
        c = random_case(rng)
        if c is not None:
            cases.append(c)
    lines = [probe_line(c) for c in cases]
    run = subprocess.run([probe], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    got = run.stdout.splitlines()
    assert len(got) == len(lines), f"probe answered {len(got)} of {len(lines)} lines"
    bad = 0
    for c, line, answer in zip(cases, lines, got):
        runs, asked, listed = (part.strip() for part in answer.split(" | "))
        e = Expect(c)
        want_runs = ",".join(e.follow())
        want_asked = ",".join(e.asked)
        problems = []
        if runs != want_runs:
            problems.append(f"  runs   expected: {want_runs}\n         program:  {runs}\n" + first_difference(want_runs, runs))
        if asked != want_asked:
            problems.append(f"  asked  expected: {want_asked}\n         program:  {asked}")
        if not c["jump"]:
            want_listed = ",".join(e.listed())
            if listed != want_listed:
                problems.append(f"  listed expected: {want_listed}\n         program:  {listed}")
        if problems:
            bad += 1
            print(f"DISAGREE {describe(c)}\n  probe: {line}\n" + "\n".join(problems))
    print(f"{len(cases) - bad} of {len(cases)} tasks agree")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
