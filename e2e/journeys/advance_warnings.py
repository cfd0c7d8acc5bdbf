"""Advance warnings in the assembled program: each comes on its minute, whatever the warnings of
other tasks that the scheduler has moved across midnight."""

import datetime
import os
import subprocess
import time

from harness import check, lead_scale, machine_scale, within_one_day
from journeys.common import exit_program, first_start, start_again
from journeys.reschedule_all import reschedule_all_to, stored_time
from journeys.schedule_rules import stored_day
from journeys.shifted_copy import tasks_named
from journeys.steps import type_warning
from journeys.tasks import LIST, fill_scheduling, form, later, new_task_scheduling, press_ok, seconds_until, \
    type_start_date


def hhmm_after(seconds):
    t = time.gmtime(time.time() + seconds)
    return "%02d:%02d" % (t.tm_hour, t.tm_min)


def minutes_before(hhmm, minutes):
    h, m = (int(v) for v in hhmm.split(":"))
    total = h * 60 + m - minutes
    return "%02d:%02d" % (total // 60, total % 60)


def across_midnight_holds_none_back(s):
    """A meter read every 5 minutes from tomorrow 00:05, warned ten minutes ahead: today at 23:55.
    Reschedule All to about 20 minutes ahead brings it forward to today, its warning keeping its
    distance (a distance from the day before to the day: stored by the counting alone as
    yesterday at some 35 o'clock, it sorted ahead of every warning of today and held them all
    back). Then a stand-up a few minutes ahead, warned two minutes before: its warning shows on its
    minute, and the meter's waits for its own."""
    # Every moment below, up to the meter's warning some 25 minutes on, must lie on today (UTC).
    within_one_day(45 * 60)
    today = datetime.datetime.now(datetime.timezone.utc).date()
    tomorrow = today + datetime.timedelta(days=1)

    p, frame = first_start(s)
    f = new_task_scheduling(s, p, frame, "Meter reading", "Read the gas meter.")
    s.click_control(f, "?SCH:ScheduleType:Custom")
    s.type_into(form(p), "?SCH:Every", "5")
    s.click_control(form(p), "?SCH:EveryType:minute(s)")
    type_start_date(s, p, tomorrow)
    s.type_into(form(p), "?SCH:Time", "00:05")
    s.key("Tab")
    type_warning(s, p, today, "23:55", tomorrow)
    form(p, shot=True)
    press_ok(s, p)
    meter = tasks_named(s, "Meter reading")
    check(len(meter) == 1 and meter[0]["Date"] == str(stored_day(tomorrow))
          and meter[0]["AdvanceWarnDate"] == str(stored_day(today))
          and meter[0]["AdvanceWarnTime"] == str(stored_time("23:55")),
          "the meter is stored for tomorrow 00:05, warned today 23:55: %s" %
          [(r["Date"], r["Time"], r["AdvanceWarnDate"], r["AdvanceWarnTime"]) for r in meter])

    # Far enough ahead that the meter's warning comes well after the stand-up's below, whose lead
    # is stretched on a busy machine.
    moment = hhmm_after(20 * 60 + int(200 * (lead_scale() - 1)))
    reschedule_all_to(s, p, today, moment)
    meter = tasks_named(s, "Meter reading")
    check(len(meter) == 1, "one meter task: %s" % meter)
    meter = meter[0]
    print({k: meter.get(k) for k in ("Date", "Time", "AdvanceWarnDate", "AdvanceWarnTime", "AdvanceWarned")})
    run, warn = int(meter["Time"]), int(meter["AdvanceWarnTime"])
    check(meter["Date"] == str(stored_day(today)) and run > stored_time(moment),
          "the meter comes forward to today after %s: %s" % (moment, meter))
    check(meter["AdvanceWarnDate"] == str(stored_day(today)) and warn == run - 60000,
          "its warning is stored ten minutes before it, as a time of today: date %s, time %s" %
          (meter["AdvanceWarnDate"], warn))

    # The warning's minute is chosen as the stand-up's time is typed, two minutes before it: what
    # follows is the warning's fields and OK.
    warning = later(15)
    f = new_task_scheduling(s, p, frame, "Stand-up", "Stand-up in room 4.")
    fill_scheduling(s, p, lambda: minutes_before(warning(), -2))
    warned = warning()
    due = minutes_before(warned, -2)
    type_warning(s, p, today, warned, today)
    form(p, shot=True)
    press_ok(s, p)
    standup = tasks_named(s, "Stand-up")
    check(len(standup) == 1 and standup[0]["AdvanceWarnTime"] == str(stored_time(warned)),
          "the stand-up is stored for %s, warned at %s: %s" % (due, warned, standup))
    check(seconds_until(warned) > 5, "the set-up ended at %s, not before the warning's minute %s" %
          (time.strftime("%H:%M:%S", time.gmtime()), warned))

    box = p.window(title="Advanced Warning: Stand-up", timeout=max(10, seconds_until(warned) + 60))
    late = -seconds_until(warned)
    check(0 <= late <= 40 * machine_scale(), "the stand-up's warning came %d s after its minute %s" % (late, warned))
    s.shoot_window(box)
    check(not p.windows(title="Advanced Warning: Meter reading"),
          "the meter's warning waits for its own minute")
    check(tasks_named(s, "Stand-up")[0]["AdvanceWarned"] == "1", "the stand-up is marked warned")
    check(tasks_named(s, "Meter reading")[0]["AdvanceWarned"] == "0", "the meter is not warned yet")
    s.key("Return", window=box)
    p.gone(title="Advanced Warning: Stand-up", timeout=10)
    exit_program(s, p, frame)


def stored_outside_their_day_put_right(s):
    """A folder whose tasks' warnings an earlier version stored as counted back from their
    occurrences, the day before at 35:30 for 11:30: ov98 stores them as a date and a time of that
    day as it starts, so that they sort, and show, as the moments they are."""
    within_one_day(300)
    p, frame = first_start(s, None, "/I")
    exit_program(s, p, frame)
    done = subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "wrapped", "3"], env=s.env,
                          capture_output=True)
    check(done.returncode == 0, "e2e_fill: %s" % done.stderr.decode(errors="replace"))
    before = tasks_named(s, "Wrapped warning number 1")
    check(before and int(before[0]["AdvanceWarnTime"]) > 8640000, "stored the earlier way: %s" % before)

    p, frame = start_again(s, "/I")
    p.window(procedure=LIST)
    for n in (1, 2, 3):
        found = tasks_named(s, "Wrapped warning number %d" % n)
        check(len(found) == 1, "the task %d is there: %s" % (n, found))
        t = found[0]
        check(t["AdvanceWarnDate"] == t["Date"] and t["AdvanceWarnTime"] == str(stored_time("11:30"))
              and t["AdvanceWarned"] == "0",
              "its warning is stored as 11:30 of its day: date %s (task %s), time %s" %
              (t["AdvanceWarnDate"], t["Date"], t["AdvanceWarnTime"]))
    exit_program(s, p, frame)
