"""Reschedule All from the schedule list: every task lands on its first occurrence after the chosen
moment as its own rules put it there."""

import datetime
import time

from harness import check, control, date_shown_as, wait_for, within_one_day
from journeys.common import exit_program, first_start
from journeys.schedule_rules import stored_day
from journeys.shifted_copy import make_holiday, next_day_on_holidays, repeat_every, tasks_named
from journeys.steps import type_reschedule_all, type_warning
from journeys.tasks import LIST, form, new_task_scheduling, press_ok, type_start_date

GET_DATE = "RescheduleAllTasks:GetDate"
DATE_FORMATS = ("%d %b %y", "%m/%d/%Y", "%d/%m/%Y", "%Y-%m-%d", "%d.%m.%Y", "%m/%d/%y")


def shown_format(shown, days):
    """The format in which a field shows one of `days`."""
    formats = [f for f in DATE_FORMATS for d in days if date_shown_as(d, f, shown)]
    check(formats, "a date field shows one of %s: %r" % (days, shown))
    return formats[0]


def stored_time(hhmm):
    h, m = (int(v) for v in hhmm.split(":"))
    return (h * 3600 + m * 60) * 100 + 1


def new_task(s, p, frame, description, unit, start, warning=None):
    """A message task repeating every one `unit` from `start` at 09:00, holidays excluded with
    "Next day", with an advance warning on the day `warning` at 09:00 when one is given."""
    f = new_task_scheduling(s, p, frame, description, description + ".")
    repeat_every(s, p, f, unit)
    type_start_date(s, p, start)
    s.type_into(form(p), "?SCH:Time", "09:00")
    s.key("Tab")
    if warning:
        type_warning(s, p, warning, "09:00", start)
    next_day_on_holidays(s, p)
    form(p, shot=True)
    press_ok(s, p)
    found = tasks_named(s, description)
    task = [r for r in found if r["ScheduleType"].strip() == "Custom"]
    check(len(task) == 1, "one task %r: %s" % (description, found))
    return task[0], found


def reschedule_all_to(s, p, when, hhmm):
    """Reschedule All from the schedule list's button to the day `when` at `hhmm`, typed in the
    date format the window shows (it offers today or tomorrow), and OK."""
    type_reschedule_all(s, p, when, hhmm)
    p.window(procedure=GET_DATE)
    s.click_control(p.window(procedure=GET_DATE, shot=False), "?OK")
    p.gone(procedure=GET_DATE, timeout=60)


def run(s):
    """A weekly task due in two weeks on a holiday, with a warning the day before, was saved skipped
    with a copy for the day after; a daily task excludes holidays too. Reschedule All to tomorrow
    10:00: the weekly task comes forward to its occurrence in a week, its skip and its copy gone,
    its warning the day before that; the daily task lands on the holiday the day after tomorrow,
    marked to be skipped there."""
    # The days below are the programs' (UTC) days: none may turn over while the journey runs.
    within_one_day(600)
    today = datetime.datetime.now(datetime.timezone.utc).date()
    day = lambda n: today + datetime.timedelta(days=n)

    p, frame = first_start(s, None, "/I")  # nothing falls due meanwhile
    make_holiday(s, p, frame, day(14), "Works outing")
    make_holiday(s, p, frame, day(2), "Stocktaking")

    weekly, found = new_task(s, p, frame, "Site visit", "week(s)", day(14), warning=day(13))
    copies = [r for r in found if r["ScheduleType"].strip() == "Once"]
    check(weekly["Date"] == str(stored_day(day(14))) and weekly["SkipNextTime"] == "1",
          "saved on the holiday, the weekly task is skipped there: %s" % weekly)
    check(len(copies) == 1 and copies[0]["Date"] == str(stored_day(day(15))) and weekly["ExceptionLink"] == copies[0]["ID"],
          "its copy stands on the day after, linked: %s" % copies)
    check(weekly["AdvanceWarnDate"] == str(stored_day(day(13))), "its warning is the day before: %s" % weekly)
    daily, _ = new_task(s, p, frame, "Daily round", "day(s)", day(10))
    check(daily["SkipNextTime"] == "0", "the daily task starts on an ordinary day: %s" % daily)

    reschedule_all_to(s, p, day(1), "10:00")

    found = tasks_named(s, "Site visit")
    for r in found:
        print({k: r.get(k) for k in ("ID", "ScheduleType", "Date", "Time", "Completed", "ExceptionLink", "SkipNextTime",
                                     "AdvanceWarnDate", "AdvanceWarnTime", "AdvanceWarned")})
    moved = [r for r in found if r["ID"] == weekly["ID"]]
    check(len(moved) == 1 and moved[0]["Date"] == str(stored_day(day(7))) and moved[0]["Time"] == str(stored_time("09:00")),
          "the weekly task comes forward to its occurrence in a week (%s): %s" % (day(7), moved))
    moved = moved[0]
    check(moved["SkipNextTime"] == "0", "the skip of the holiday's occurrence went with it: %s" % moved["SkipNextTime"])
    check(moved["ExceptionLink"] == "0" and not [r for r in found if r["ScheduleType"].strip() == "Once"],
          "the holiday's copy is gone: %s" % found)
    check(moved["AdvanceWarnDate"] == str(stored_day(day(6))) and moved["AdvanceWarnTime"] == str(stored_time("09:00"))
          and moved["AdvanceWarned"] == "0",
          "the warning comes the day before the new occurrence (%s 09:00): %s" % (day(6), moved))

    found = tasks_named(s, "Daily round")
    check(len(found) == 1, "the daily task alone, no copy: %s" % found)
    check(found[0]["Date"] == str(stored_day(day(2))) and found[0]["SkipNextTime"] == "1",
          "the daily task lands on the holiday (%s), to be skipped there: Date %s, SkipNextTime %s" %
          (day(2), found[0]["Date"], found[0]["SkipNextTime"]))
    exit_program(s, p, frame)


def window_stays_above_frame(s):
    """Reschedule All's window blocks the frame: a click on the frame's title bar leaves it above
    the frame (it is marked transient for its window), and its Cancel still answers."""
    from journeys.common import FRAME
    from journeys.reminders import stacking
    p, frame = first_start(s, None, "/I")
    # The start's splash stands over the frame for its few seconds, as over the button: the user
    # waits for it to go.
    p.gone(procedure="Splash", timeout=10)
    s.click_control(p.window(procedure=LIST), "?RescheduleAll")
    ask = p.window(procedure=GET_DATE)
    frame = p.window(procedure=FRAME, shot=False)
    aid, fid = int(str(ask["winid"]), 0), int(str(frame["winid"]), 0)
    check("window id" in s.x(["xprop", "-id", str(aid), "WM_TRANSIENT_FOR"]),
          "the window is marked transient: %s" % s.x(["xprop", "-id", str(aid), "WM_TRANSIENT_FOR"]))
    s.click(frame["x"] + frame["w"] // 2, frame["y"] - 8)  # the frame's title bar
    time.sleep(0.5)  # the window manager acts on the click; the stacking below is then read once
    order = stacking(s)
    s.shoot("after-title-bar-click", 0)
    check(aid in order and fid in order and order.index(aid) > order.index(fid),
          "the window stays above the frame it blocks: %s (window %#x, frame %#x)" % (order, aid, fid))
    s.click_control(p.window(procedure=GET_DATE, shot=False), "?Cancel")
    p.gone(procedure=GET_DATE)
    exit_program(s, p)


def says_lost_runs_over_frame(s):
    """With the frame moved to a corner and made smaller, Reschedule All's window opens over the
    frame, and says before OK how many runs due by the chosen moment will not happen: none
    before a daily task's first run, three when the moment is typed two days and an hour after it,
    one when the date is moved back to that first day. Cancel leaves the task as it was."""
    from journeys.common import FRAME, menu
    within_one_day(600)
    today = datetime.datetime.now(datetime.timezone.utc).date()
    day = lambda n: today + datetime.timedelta(days=n)

    p, frame = first_start(s, None, "/I")  # nothing runs meanwhile
    p.gone(procedure="Splash", timeout=10)
    daily, _ = new_task(s, p, frame, "Daily round", "day(s)", day(1))
    s.x(["xdotool", "windowsize", "--sync", frame["winid"], "760", "560"], check_rc=True)
    s.x(["xdotool", "windowmove", "--sync", frame["winid"], "20", "20"], check_rc=True)

    def moved():
        # The program has its frame where X has it, moved (the window manager's move reaches the
        # program when it gets to it).
        w = p.window(procedure=FRAME, shot=False)
        x = s.with_x_geometry(w)
        seen = lambda g: (g["fx"], g["fy"], g["fw"], g["fh"])
        return w if seen(w) == seen(x) and (x.get("vx"), x.get("vy")) == (20, 20) else None
    frame = wait_for(moved, 5, what="the program to see its frame moved and made smaller")
    menu(s, p, frame, "Tools", "Reschedule All")
    ask = p.window(procedure=GET_DATE)
    middle = lambda w: (w["fx"] + w["fw"] // 2, w["fy"] + w["fh"] // 2)
    (ax, ay), (fx, fy) = middle(ask), middle(frame)
    check(abs(ax - fx) <= 80 and abs(ay - fy) <= 80,
          "the window opens over the frame's middle %s: its middle is at %s" % ((fx, fy), (ax, ay)))

    def says(wanted):
        return wait_for(lambda: control(p.window(procedure=GET_DATE, shot=False), "?LostRuns")["text"].strip() == wanted,
                        20, what="the window saying %r (it says %r)" %
                        (wanted, control(p.window(procedure=GET_DATE, shot=False), "?LostRuns")["text"]))

    says("No task is due to run by then.")
    fmt = shown_format(control(ask, "?Date")["text"].strip(), [day(0), day(1)])
    s.type_into(ask, "?Date", day(3).strftime(fmt).upper())
    s.key("Tab")
    s.type_into(p.window(procedure=GET_DATE, shot=False), "?Time", "10:00")
    s.key("Tab")
    says("3 runs due by then will not happen.")  # day 1, 2 and 3 at 09:00
    p.window(procedure=GET_DATE)
    s.type_into(p.window(procedure=GET_DATE, shot=False), "?Date", day(1).strftime(fmt).upper())
    s.key("Tab")
    says("1 run due by then will not happen.")
    s.click_control(p.window(procedure=GET_DATE, shot=False), "?Cancel")
    p.gone(procedure=GET_DATE)
    found = tasks_named(s, "Daily round")
    check(len(found) == 1 and found[0]["Date"] == daily["Date"] and found[0]["Time"] == daily["Time"],
          "Cancel leaves the task where it was: %s" % found)
    exit_program(s, p, frame)


def refuses_unreadable_date_and_time(s):
    """Typed as a user mistypes them, a date and a time that no calendar or clock has are refused
    under their boxes and change nothing. A new task's exception range "25:99" to 06:00: Close
    says "25:99 is not a time" under Begin and stays; "22:00" is kept. Reschedule All with
    "31 FEB 27" in its date box: OK says "31 FEB 27 is not a date" under it, the window stays, and
    no task moves; Cancel closes it."""
    from journeys.first_hour import focused
    from journeys.schedule_rules import set_check
    within_one_day(600)
    today = datetime.datetime.now(datetime.timezone.utc).date()
    day = lambda n: today + datetime.timedelta(days=n)

    p, frame = first_start(s, None, "/I")  # nothing runs meanwhile
    p.gone(procedure="Splash", timeout=10)
    f = new_task_scheduling(s, p, frame, "Night round", "Night round.")
    repeat_every(s, p, f, "day(s)")
    type_start_date(s, p, day(1))
    s.type_into(form(p), "?SCH:Time", "09:00")
    s.key("Tab")

    exceptions = "UpdateSchedule:ExceptionsWindow"
    s.click_control(form(p), "?Except")
    ex = lambda shot=False: p.window(procedure=exceptions, shot=shot)
    ex(True)
    s.click_control(ex(), "?SCH:ExceptTime")
    wait_for(lambda: control(ex(), "?SCH:ExceptTimeBegin").get("enabled"), 5, what="the time range to open")
    # The end first: a refused box takes the focus back when it is left.
    s.type_into(ex(), "?SCH:ExceptTimeEnd", "06:00")
    s.type_into(ex(), "?SCH:ExceptTimeBegin", "25:99")
    s.click_control(ex(), "?Close")
    hint = wait_for(lambda: control(ex(), "?SCH:ExceptTimeBegin").get("hint"), 5, what="a note under the refused time")
    s.shoot("refused exception time")
    check(hint.startswith("25:99 is not a time: type it as "), "the note names the typed time: %r" % hint)
    check(focused(ex()) == ["?SCH:ExceptTimeBegin"], "the refused time keeps the focus: %s" % focused(ex()))
    s.type_into(ex(), "?SCH:ExceptTimeBegin", "22:00")
    s.click_control(ex(), "?Close")
    p.gone(procedure=exceptions)
    form(p, shot=True)
    press_ok(s, p)
    found = [r for r in tasks_named(s, "Night round") if r["ScheduleType"].strip() == "Custom"]
    check(len(found) == 1, "one task: %s" % found)
    task = found[0]
    check(task["ExceptTime"] == "1" and task["ExceptTimeBegin"] == str(stored_time("22:00"))
          and task["ExceptTimeEnd"] == str(stored_time("06:00")),
          "the range is stored as typed right, 22:00 to 06:00: %s" %
          {k: task.get(k) for k in ("ExceptTime", "ExceptTimeBegin", "ExceptTimeEnd")})

    s.click_control(p.window(procedure=LIST), "?RescheduleAll")
    ask = lambda shot=False: p.window(procedure=GET_DATE, shot=shot)
    ask(True)
    s.type_into(ask(), "?Time", "10:00")
    s.key("Tab")
    s.type_into(ask(), "?Date", "31 FEB 27")
    s.click_control(ask(), "?OK")
    hint = wait_for(lambda: control(ask(), "?Date").get("hint"), 5, what="a note under the refused date")
    s.shoot("refused reschedule date")
    check(hint.startswith("31 FEB 27 is not a date: type it as "), "the note names the typed date: %r" % hint)
    check(focused(ask()) == ["?Date"], "the refused date keeps the focus: %s" % focused(ask()))
    s.click_control(ask(), "?Cancel")
    p.gone(procedure=GET_DATE)
    kept = [r for r in tasks_named(s, "Night round") if r["ID"] == task["ID"]]
    check(len(kept) == 1 and kept[0]["Date"] == task["Date"] and kept[0]["Time"] == task["Time"],
          "no task moved: %s, was %s %s" % (kept, task["Date"], task["Time"]))
    exit_program(s, p, frame)


def refuses_unreadable_date_and_time_de(s):
    """The same on a German desktop."""
    s.env["LANG"] = "de_DE.UTF-8"
    refuses_unreadable_date_and_time(s)
