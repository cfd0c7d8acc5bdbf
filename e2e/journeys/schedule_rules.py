"""The scheduling rules as the task form's user meets them."""

import datetime

from harness import Failure, check, control, date_shown_as, wait_for, within_one_day
from journeys.common import FRAME, exit_program, first_start, menu, start_again
from journeys.tasks import (LIST, choose_tab, clock_in, fill_basics, fill_message, form, new_task_scheduling, press_ok,
                            seconds_into_day, seconds_until, show_all_days, task, type_start_date)

ORDINALS = ["1st", "2nd", "3rd", "4th", "Last"]
DAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"]


def set_check(s, p, name, wanted):
    """Ticks or clears a check box of the task form with the mouse, whatever it showed."""
    if bool(control(form(p, shot=False), name).get("checked")) != wanted:
        s.click_control(form(p, shot=False), name)
        wait_for(lambda: bool(control(form(p, shot=False), name).get("checked")) == wanted, 5,
                 what="%s to be %s" % (name, "ticked" if wanted else "cleared"))


def stored_day(d):
    """The day number the tables store for a date (1 January 1801 is day 4)."""
    return (d - datetime.date(1800, 12, 28)).days


def day_of_month(s, p, f, ordinal, day):
    """A "Day of Month" rule on the weekday `day` of the week of the month `ordinal` (0-based;
    None: no week chosen), at 09:00."""
    s.click_control(f, "?SCH:ScheduleType:Day of Month")
    for i, o in enumerate(ORDINALS):
        set_check(s, p, "?SCH:Every" + o, i == ordinal)
    for d in DAYS:
        set_check(s, p, "?SCH:" + d, d == day)
    s.type_into(form(p, shot=False), "?SCH:Time", "09:00")
    s.key("Tab")


def nth_weekday_on_or_after(start, ordinal, weekday):
    """The first date from `start` on that is the `ordinal`-th (0-based) `weekday` of its month."""
    d = start
    while not (d.weekday() == weekday and (d.day - 1) // 7 == ordinal):
        d += datetime.timedelta(days=1)
    return d


def start_date_off_rule(s):
    """A "Day of Month" task whose start date the user types as today, a day its rule rejects (the
    date the form suggests follows the ticked days; a typed one stays): OK says so with the next
    valid date, and the task is stored on that date, not on today."""
    p, frame = first_start(s, None, "/I")  # nothing runs while the form is open
    today = datetime.date.today()
    # An ordinal of Tuesday that today is not, so today never fits the rule.
    today_ordinal = (today.day - 1) // 7 if today.weekday() == 1 else -1
    ordinal = (today_ordinal + 1) % 4
    expected = nth_weekday_on_or_after(today, ordinal, 1)
    check(expected != today, "the rule rejects today")

    f = new_task_scheduling(s, p, frame, "Team meeting", "Room 4, with the figures.")
    day_of_month(s, p, f, ordinal, "Tuesday")
    s.type_into(form(p, shot=False), "?SCH:Date", today.isoformat())
    s.key("Tab")

    def told(words, what):
        def find():
            for w in p.windows():
                if w["class"] == "QMessageBox":
                    texts = " ".join(c.get("text", "") for c in w["controls"])
                    if words in texts:
                        return w, texts
            return None
        box, texts = wait_for(find, 10, what=what)
        # Listed as soon as the program shows it, the box is clicked once the window manager has
        # mapped and placed it.
        return p.window(cls="QMessageBox", title=box["title"], shot=False), texts
    # The typed date is off the rule: accepting it warns at once; OK then warns with the next valid
    # date and stores the task on it.
    box, text = told("does not match schedule type",
                     "the message that the typed start date does not match the schedule")
    s.click_control(box, "OK")
    wait_for(lambda: not any(w["class"] == "QMessageBox" for w in p.windows()), 10, what="the message to close")
    form(p, shot=True)
    s.click_control(form(p, shot=False), "?OK")
    box, text = told("The next valid date would be", "the message that the start date does not match the schedule")
    s.shoot_window(box)
    check("The next valid date would be" in text, "the message names the next valid date: %r" % text)
    s.click_control(box, "OK")
    p.gone(procedure="UpdateSchedule", timeout=10)

    stored = task(s, "Team meeting")
    check(stored["Date"] == str(stored_day(expected)),
          "the task is stored for %s (day %d), not %s: Date %s" %
          (expected, stored_day(expected), today, stored["Date"]))
    check(stored["ScheduleType"].strip() == "Day of Month", "the task keeps its rule: %r" % stored["ScheduleType"])
    exit_program(s, p, frame)


def calendar_offers_rule_days(s):
    """A "Day of Month" task on Tuesdays with no week of the month chosen runs every Tuesday: the
    start-date picker offers exactly the Tuesdays, and one picked there is stored without a warning."""
    p, frame = first_start(s, None, "/I")
    f = new_task_scheduling(s, p, frame, "Tuesday stand-up", "Five minutes each.")
    day_of_month(s, p, f, None, "Tuesday")

    s.click_control(form(p, shot=False), "?StartDateButton")
    cal = p.window(procedure="Calendar", shot=False)
    s.click_control(cal, "?NextMonth")  # a month wholly ahead: every Tuesday of it may be picked

    def days(w):
        # Buttons run Sunday to Saturday in rows of seven; the shown ones carry their day.
        out = []
        for i in range(1, 43):
            c = control(w, "?Day%d" % i)
            if c.get("visible") and c.get("text"):
                out.append((int(c["text"]), (i - 1) % 7, bool(c.get("enabled"))))
        return out

    today = datetime.date.today()
    month_ahead = (today.replace(day=1) + datetime.timedelta(days=32)).replace(day=1)
    first_column = (month_ahead.weekday() + 1) % 7  # Sunday first

    def next_month_shown():
        w = p.window(procedure="Calendar", shot=False)
        d = days(w)
        return w if d and d[0][:2] == (1, first_column) and len(d) >= 28 else None
    cal = wait_for(next_month_shown, 10, what="the next month in the date picker")
    s.shoot_window(cal)
    from journeys.commands import visual_problems
    problems = visual_problems(s, cal)
    check(not problems, "the date picker shows whole:\n" + "\n".join(problems))
    shown = days(cal)
    wrong = [(d, col, on) for d, col, on in shown if on != (col == 2)]
    check(not wrong, "the picker offers Tuesdays and only Tuesdays (day, column, enabled): %r" % wrong)

    first_tuesday = next(d for d, col, on in shown if col == 2)
    expected = month_ahead.replace(day=first_tuesday)
    check(expected.weekday() == 1, "%s is a Tuesday" % expected)
    i = next(i for i in range(1, 43) if control(cal, "?Day%d" % i).get("text") == str(first_tuesday))
    day, after = control(cal, "?Day%d" % i), control(cal, "?Day%d" % (i + 1))
    # The day buttons overlap their right-hand neighbours: click the part of it left uncovered.
    s.click((day["x"] + min(after["x"], day["x"] + day["w"])) // 2, day["y"] + day["h"] // 2)
    p.gone(procedure="Calendar", timeout=10)
    form(p, shot=True)
    press_ok(s, p)  # a warning would hold the form open behind its box

    stored = task(s, "Tuesday stand-up")
    check(stored["Date"] == str(stored_day(expected)),
          "the task is stored for %s (day %d): Date %s" % (expected, stored_day(expected), stored["Date"]))
    exit_program(s, p, frame)


def twelve_hour(hhmm):
    """"21:05" as a user used to the 12-hour clock types it: "9:05 pm"."""
    h, m = (int(v) for v in hhmm.split(":"))
    return "%d:%02d %s" % (h % 12 or 12, m, "pm" if h >= 12 else "am")


def next_names_what_runs(s):
    """The frame's status line names the task that will really run next: not one whose coming
    occurrence the user marked to be skipped on the form. A time typed in the 12-hour form is
    stored as the time it names; a repeat's count typed before its unit is chosen leaves "No
    History" as the unit wants it."""
    p, frame = first_start(s, None)
    today = datetime.datetime.now(datetime.timezone.utc).date()

    def schedule(kind, hhmm, repeat=None):
        f = choose_tab(s, p, "?Tab:Scheduling")
        s.click_control(f, "?SCH:ScheduleType:" + kind)
        if repeat:  # the count typed first, while the unit still shows hours
            s.type_into(form(p, shot=False), "?SCH:Every", repeat[0])
            s.key("Tab")
            s.click_control(form(p, shot=False), "?SCH:EveryType:" + repeat[1])
        s.type_into(form(p, shot=False), "?SCH:Time", twelve_hour(hhmm))
        s.key("Tab")
        if seconds_into_day(hhmm) < -60:  # past midnight: tomorrow's
            type_start_date(s, p, today + datetime.timedelta(days=1))

    skipped_at, skipped_time = clock_in(3600)
    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=True)
    fill_basics(s, p, "Board meeting")
    fill_message(s, p, "Monthly figures.")
    schedule("Custom", skipped_at, ("1", "month(s)"))
    set_check(s, p, "?SCH:SkipNextTime", True)
    form(p, shot=True)
    s.click_control(form(p, shot=False), "?OK")
    p.gone(procedure="UpdateSchedule", timeout=10)

    runs_at, runs_time = clock_in(7200)
    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=True)
    fill_basics(s, p, "Call the bank")
    fill_message(s, p, "About the loan.")
    schedule("Once", runs_at)
    s.click_control(form(p, shot=False), "?OK")
    p.gone(procedure="UpdateSchedule", timeout=10)

    skipped, runs = task(s, "Board meeting"), task(s, "Call the bank")
    check(skipped["SkipNextTime"] == "1", "the first task is marked to be skipped: %r" % skipped["SkipNextTime"])
    check((skipped["Every"], skipped["EveryType"].strip(), skipped["NoHistory"]) == ("1", "month(s)", "0"),
          "a monthly repeat keeps its history, though its count was typed while the unit showed hours: "
          "Every %r %r, NoHistory %r" % (skipped["Every"], skipped["EveryType"], skipped["NoHistory"]))
    for t, typed, wanted in ((skipped, skipped_at, skipped_time), (runs, runs_at, runs_time)):
        check(t["Time"] == str(wanted), "%r typed as %r is stored for %s (%d): Time %s" %
              (t["Description"], twelve_hour(typed), typed, wanted, t["Time"]))

    def status():
        w = p.window(procedure=FRAME, shot=False)
        zones = w.get("zones", [])
        return w if len(zones) > 1 and zones[1] == "Next: Call the bank" else None
    try:
        w = wait_for(status, 15, what="the status line to name the task that runs next")
    except Failure:
        raise Failure("the status line shows %r, not the task that runs next" %
                      p.window(procedure=FRAME, shot=False).get("zones"))
    s.shoot_window(w)
    exit_program(s, p, frame)


def shows_day(text, day):
    """The text is `day` in one of the date forms the windows use."""
    text = text.strip().upper()
    return any(date_shown_as(day, f, text)
               for f in ("%d %b %y", "%m/%d/%Y", "%d/%m/%Y", "%Y-%m-%d", "%d.%m.%Y", "%m/%d/%y", "%d %b %Y",
                       "%b %d,%Y"))


def days_off(s):
    """The program closed for three days while a daily, an hourly and a one-time reminder fell due:
    started again, each is passed over once, not once per occurrence missed (past the day a missed
    task may still run), and no reminder shows. The daily and hourly ones go on from now; the
    one-time one ends, marked skipped. The daily one leaves one history copy marked "(Skipped) ", today is
    their last run in the schedule list, which shows their next dates, and the status line names
    the earliest of them."""
    # The whole journey lies on one day: today is the last run it looks for.
    import time
    within_one_day(180)
    p, frame = first_start(s, None, "/I")  # nothing runs while they are made
    today = datetime.datetime.now(datetime.timezone.utc).date()
    start = today - datetime.timedelta(days=3)
    made = (("Daily round", "Custom", ("1", "day(s)")), ("Hourly check", "Custom", ("1", "hour(s)")),
            ("Call the bank", "Once", None))
    for name, kind, repeat in made:
        f = new_task_scheduling(s, p, frame, name, "Missed while away.")
        s.click_control(f, "?SCH:ScheduleType:" + kind)
        if repeat:
            s.type_into(form(p), "?SCH:Every", repeat[0])
            s.key("Tab")
            s.click_control(form(p), "?SCH:EveryType:" + repeat[1])
        s.type_into(form(p), "?SCH:Time", "09:00")
        s.key("Tab")
        type_start_date(s, p, start)
        press_ok(s, p)
    for name, _, _ in made:
        check(task(s, name)["Date"] == str(stored_day(start)), "%s is stored for %s" % (name, start))
    exit_program(s, p, frame)

    p, frame = start_again(s)
    names = [m[0] for m in made]

    def handled():
        rows = s.records("SCHEDULE")
        return all(any(r["Description"].strip().endswith(n) and r["LastRunDate"] == str(stored_day(today))
                       for r in rows) for n in names) and rows
    rows = wait_for(handled, 60, interval=1, what="the runner to look at the three missed tasks")
    for r in rows:
        print({k: r.get(k) for k in ("ID", "Description", "ScheduleType", "Date", "Time", "LastRunDate",
                                     "Completed", "Disabled", "Skipped", "NoHistory")})
    live = {r["Description"].strip(): r for r in rows if r["Completed"] == "0"}
    done = sorted(r["Description"].strip() for r in rows if r["Completed"] == "1")
    check(sorted(live) == ["Daily round", "Hourly check"], "the daily and hourly tasks go on: %s" % sorted(live))
    # An hourly repeat keeps no history unless the user asks for it (the form ticks "No History").
    check(live["Hourly check"]["NoHistory"] == "1", "the hourly task keeps no history")
    check(done == ["(Skipped) Call the bank", "(Skipped) Daily round"],
          "one history copy of the daily task, marked skipped, and the one-time task itself ended so: %s" % done)
    check(not [w for w in p.windows(procedure="ShowMessageNormal")
               if w["procedure"] == "ShowMessageNormal"], "no reminder shows")

    now = datetime.datetime.now(datetime.timezone.utc)
    for name, r in live.items():
        due = datetime.datetime.combine(datetime.date(1800, 12, 28) + datetime.timedelta(days=int(r["Date"])),
                                        datetime.time(), datetime.timezone.utc) + \
            datetime.timedelta(seconds=(int(r["Time"]) - 1) // 100)
        check(now - datetime.timedelta(minutes=2) < due, "%s waits for a coming run, not %s" % (name, due))
        step = datetime.timedelta(days=1) if name == "Daily round" else datetime.timedelta(hours=1)
        check(due - step <= now + datetime.timedelta(minutes=1),
              "%s goes on with its first run from now, not %s" % (name, due))
        check(due.strftime("%H:%M")[3:] == "00" and (name != "Daily round" or due.strftime("%H:%M") == "09:00"),
              "%s keeps its times: %s" % (name, due))

    # The schedule list, all days: the next dates, and today as the last run.
    p.window(procedure=LIST)
    show_all_days(s, p)

    def listed():
        w = p.window(procedure=LIST, shot=False)
        found = [c for c in w["controls"] if "header_cells" in c]
        if not found:
            return None
        b = found[0]
        heads = [h.strip().lstrip("<>") for h in b["headers"]]
        at = {h: heads.index(h) for h in ("Date", "Description", "Last Run") if h in heads}
        if len(at) < 3:
            return None
        out = {r["cells"][at["Description"]].strip(): (r["cells"][at["Date"]], r["cells"][at["Last Run"]])
               for r in b.get("rows", [])}
        return out if all(n in out for n in live) else None
    shown = wait_for(listed, 10, what="the schedule list to show the tasks")
    s.shoot_window(p.window(procedure=LIST, shot=False))
    print(shown)
    for name, r in live.items():
        date, last = shown[name]
        day = datetime.date(1800, 12, 28) + datetime.timedelta(days=int(r["Date"]))
        check(shows_day(date, day), "the list shows %s next on %s: %r" % (name, day, date))
        check(shows_day(last, today), "the list shows %s last run today: %r" % (name, last))

    first = min(live.values(), key=lambda r: (int(r["Date"]), int(r["Time"])))
    w = wait_for(lambda: (lambda w: w if w.get("zones", [None, None])[1:2] == ["Next: " + first["Description"].strip()]
                          else None)(p.window(procedure=FRAME, shot=False)),
                 10, what="the status line to name %s" % first["Description"].strip())
    s.shoot_window(w)
    exit_program(s, p, frame)
