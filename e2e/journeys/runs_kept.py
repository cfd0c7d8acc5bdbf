"""A task's runs as the user set them: a one-time task put right after a failed run runs at its new
minute; a new daily task whose time has gone by today is asked about rather than run at once;
Reschedule All to the next whole minute is accepted and takes away the runs it said."""

import datetime
import os
import time

from harness import check, control, date_shown_as, machine_scale, wait_for, within_one_day
from journeys.common import exit_program, first_start
from journeys.program_task import new_program_task
from journeys.records import click_row, row_with
from journeys.shifted_copy import repeat_every
from journeys.tasks import (FORM, LIST, REMINDER, choose_tab, clock_in, fill_scheduling, form, new_task_scheduling,
                            due_day, later, press_ok, seconds_until, show_all_days, type_start_date)


def box_saying(p, contains, timeout=15):
    return wait_for(lambda: [w for w in p.windows(cls="QMessageBox") if w["class"] == "QMessageBox" and
                             any(contains in c.get("text", "") for c in w["controls"])], timeout,
                    what="a message box saying %r" % contains)[0]


def press_in_box(s, p, box, button):
    s.shoot_window(box)
    s.click_control(box, button)
    wait_for(lambda: not [w for w in p.windows() if w["winid"] == box["winid"]], 5, what="the box to close")


def tasks_holding(s, text):
    return [r for r in s.records("SCHEDULE") if text in r["Description"]]


def edit_row(s, p, text):
    """Edit on the list's row that holds `text`: the task form, checked to hold that task (the tick
    may sort the list again between reading a row and the click)."""
    for _ in range(3):
        click_row(s, row_with(p, LIST, text))
        s.click_control(p.window(procedure=LIST, shot=False), "Edit")
        f = choose_tab(s, p, "?Tab:Basics")
        if text in control(f, "?SCH:Description")["text"]:
            return f
        s.click_control(form(p), "?Cancel")
        p.gone(procedure=FORM, timeout=10)
    check(False, "Edit on the row of %r never opened that task" % text)


def one_time_task_put_right(s):
    """A one-time program task whose program is missing fails at its minute ("Could not start").
    Edit: the program put right, the time moved a minute or two ahead, OK (the form says the task
    was executed and is disabled); then "Undo Disable" on its row, as the form says to re-activate
    it. At its new minute it runs, once."""
    p, frame = first_start(s)
    log = os.path.join(s.home, "report.log")
    new_program_task(s, p, frame, "Send the report")
    f = choose_tab(s, p, "?Tab:Program")
    s.type_into(f, "?SCH:Command", os.path.join(s.home, "no-such-program"))
    s.key("Tab")
    due = later(10)  # chosen as the time is typed: OK follows
    fill_scheduling(s, p, due)
    press_ok(s, p)
    due = due()
    check(seconds_until(due) > 0, "the task was stored before its time %s" % due)

    box = box_saying(p, "Could not start", timeout=max(10, seconds_until(due) + 45))
    press_in_box(s, p, box, "OK")
    failed = wait_for(lambda: [r for r in tasks_holding(s, "Send the report") if r["Completed"] == "1"], 20,
                      what="the failed task to be marked completed")[0]
    check(failed["Disabled"] == "1", "the failed one-time task is disabled: %s" % failed)

    show_all_days(s, p)
    edit_row(s, p, "Send the report")
    f = choose_tab(s, p, "?Tab:Program")
    s.type_into(f, "?SCH:Command", 'sh -c "echo ran >> %s"' % log)
    s.key("Tab")
    # What follows the time: OK and its box, then Undo Disable on the task's row.
    again, again_stored = clock_in(20)
    f = choose_tab(s, p, "?Tab:Scheduling")
    s.type_into(form(p), "?SCH:Time", again)
    s.key("Tab")
    type_start_date(s, p, due_day(again))
    s.click_control(form(p), "?OK")
    press_in_box(s, p, box_saying(p, "marked as disabled"), "OK")
    p.gone(procedure=FORM, timeout=10)

    click_row(s, row_with(p, LIST, "Send the report"))
    undo = wait_for(lambda: (lambda c: c if c["text"].replace("&", "") == "Undo Disable" else None)(
        control(p.window(procedure=LIST, shot=False), "?Disabled")), 10, what="the row's button to read Undo Disable")
    s.click_control(p.window(procedure=LIST, shot=False), "?Disabled")
    enabled = wait_for(lambda: [r for r in tasks_holding(s, "Send the report") if r["Disabled"] == "0"], 10,
                       what="the task to be enabled again")[0]
    check(enabled["SkipNextTime"] == "0" and enabled["Time"] == str(again_stored) and enabled["Completed"] == "0",
          "enabled again at its new minute, its run not skipped: %s" %
          {k: enabled[k] for k in ("Time", "SkipNextTime", "Completed")})
    check(seconds_until(again) > 0, "the task was enabled again before its new minute %s" % again)
    p.window(procedure=LIST)

    ran = lambda: open(log).read().split() if os.path.exists(log) else []
    wait_for(lambda: ran() == ["ran"], max(10, seconds_until(again) + 45), what="the task to run at its new minute")
    wait_for(lambda: tasks_holding(s, "Send the report")[0]["Completed"] == "1", 20,
             what="the task to be completed after its run")
    time.sleep(3)  # a few more looks of the scheduler
    check(ran() == ["ran"], "the task ran once: %s" % ran())
    exit_program(s, p, frame)


def passed_start_asked(s):
    """A new daily reminder whose time has gone by today: OK asks whether it runs now; No stores it
    for the same time tomorrow, and no reminder comes. Edit on its row opens that occurrence to
    come. (Waits for a time of day at least ten minutes after midnight.)"""
    within_one_day(120, after_midnight=600)
    today = datetime.datetime.now(datetime.timezone.utc).date()
    t = time.gmtime(time.time() - 300)  # five minutes ago, today
    gone = "%02d:%02d" % (t.tm_hour, t.tm_min)
    p, frame = first_start(s)
    f = new_task_scheduling(s, p, frame, "Stand-up", "Stand-up in the small room.")
    repeat_every(s, p, f, "day(s)")
    type_start_date(s, p, today)
    s.type_into(form(p), "?SCH:Time", gone)
    s.key("Tab")
    s.click_control(form(p), "?OK")
    box = box_saying(p, "has gone by already")
    check(p.window(procedure=FORM, shot=False), "the form waits for the answer")
    press_in_box(s, p, box, "No")
    p.gone(procedure=FORM, timeout=10)

    found = tasks_holding(s, "Stand-up")
    check(len(found) == 1, "one task: %s" % found)
    tomorrow = (today + datetime.timedelta(days=1) - datetime.date(1800, 12, 28)).days
    h, m = (int(v) for v in gone.split(":"))
    check(found[0]["Date"] == str(tomorrow) and found[0]["Time"] == str((h * 3600 + m * 60) * 100 + 1),
          "stored for tomorrow at %s: %s" % (gone, {k: found[0][k] for k in ("Date", "Time")}))
    time.sleep(4)  # the scheduler looks a few times
    check(not [w for w in p.windows(procedure=REMINDER) if w["procedure"] == REMINDER], "no reminder came")
    check(tasks_holding(s, "Stand-up")[0]["LastRunDate"] in ("", "0"), "the task did not run")

    show_all_days(s, p)
    f = edit_row(s, p, "Stand-up")
    f = choose_tab(s, p, "?Tab:Scheduling")
    shown = control(f, "?SCH:Date")["text"].strip().upper()
    tomorrow_day = today + datetime.timedelta(days=1)
    check(any(date_shown_as(tomorrow_day, fmt, shown)
              for fmt in ("%d %b %y", "%m/%d/%Y", "%d/%m/%Y", "%Y-%m-%d", "%d.%m.%Y", "%m/%d/%y")),
          "Edit opens the occurrence to come (%s): %r" % (tomorrow_day, shown))
    s.click_control(form(p), "?Cancel")
    p.gone(procedure=FORM, timeout=10)
    exit_program(s, p, frame)


def reschedule_all_to_next_minute(s):
    """A task every minute from the next minute, made with the scheduler off. Reschedule All to the
    next whole minute, whatever the second: the window says how many runs will not happen (that
    minute's, and one late run for the minutes gone meanwhile), OK is accepted, and the task moves
    to the minute after."""
    from journeys.reschedule_all import GET_DATE
    from journeys.steps import type_reschedule_all
    p, frame = first_start(s, None, "/I")
    p.gone(procedure="Splash", timeout=10)
    within_one_day(600)
    while time.gmtime().tm_sec >= 30:
        time.sleep(1)
    # The next minute; on a busy machine, where making the task takes longer, a later one.
    first, _ = clock_in(0 if machine_scale() == 1 else 30)
    f = new_task_scheduling(s, p, frame, "Every minute", "A tick.")
    repeat_every(s, p, f, "minute(s)")
    type_start_date(s, p, datetime.datetime.now(datetime.timezone.utc).date())
    s.type_into(form(p), "?SCH:Time", first)
    s.key("Tab")
    press_ok(s, p)

    # The minute the window is given must still lie ahead when OK is pressed, and not before the
    # task's first.
    minutes = lambda hhmm: int(hhmm[:2]) * 60 + int(hhmm[3:])
    while True:
        while time.gmtime().tm_sec >= 40:
            time.sleep(1)
        now = time.gmtime()
        moment = (now.tm_hour * 60 + now.tm_min + 1) % 1440
        if moment >= minutes(first):
            break
        time.sleep(1)
    at = "%02d:%02d" % (moment // 60, moment % 60)
    lost = 1 if minutes(first) == moment else 2  # the minutes gone are one late run
    type_reschedule_all(s, p, datetime.datetime.now(datetime.timezone.utc).date(), at)
    said = lambda: control(p.window(procedure=GET_DATE, shot=False), "?LostRuns")["text"].strip()
    want = "%d run%s due by then will not happen." % (lost, "" if lost == 1 else "s")
    wait_for(lambda: said() == want, 10, what="the window to say %r (it says %r)" % (want, said()))
    check(seconds_until(at) > 0, "the minute %s is still ahead when OK is pressed (it was %02d:%02d:%02d)" %
          (at, now.tm_hour, now.tm_min, now.tm_sec))
    s.click_control(p.window(procedure=GET_DATE), "?OK")
    p.gone(procedure=GET_DATE, timeout=60)
    check(not p.windows(cls="QMessageBox"), "no box refused the moment")
    moved = tasks_holding(s, "Every minute")
    check(len(moved) == 1, "one task: %s" % moved)
    check(moved[0]["Time"] == str((moment + 1) % 1440 * 6000 + 1),
          "the task moves to the minute after %s: %s" % (at, moved[0]["Time"]))
    exit_program(s, p, frame)
