"""A holiday exception with "Next day" makes a one-time copy of the occurrence it skips; the copy
has to run even after the task has moved past that occurrence and is saved again."""

import datetime
import time

from harness import check, control, date_shown_as, lead_scale, wait_for, within_one_day
from journeys.common import exit_program, first_start, menu
from journeys.schedule_rules import set_check, stored_day
from journeys.tasks import LIST, REMINDER, choose_tab, form, new_task_scheduling, press_ok, show_all_days, type_start_date

HOLIDAY_FORM = "UpdateHolidays"
EXCEPTIONS = "UpdateSchedule:ExceptionsWindow"


def make_holiday(s, p, frame, day, name):
    menu(s, p, frame, "Tools", "Holidays")
    holidays = p.window(procedure="BrowseHolidays")
    s.click_control(holidays, "?Insert")
    f = p.window(procedure=HOLIDAY_FORM)
    s.type_into(f, "?HOL:HolidayDate", day.strftime("%m/%d/%Y"))
    s.key("Tab")
    s.type_into(p.window(procedure=HOLIDAY_FORM, shot=False), "?HOL:Holiday", name)
    p.window(procedure=HOLIDAY_FORM)
    s.click_control(p.window(procedure=HOLIDAY_FORM, shot=False), "?OK")
    p.gone(procedure=HOLIDAY_FORM)
    held = [r for r in s.records("HOLIDAYS") if r["Holiday"].strip() == name]
    check(len(held) == 1 and held[0]["HolidayDate"] == str(stored_day(day)),
          "the holiday is stored for %s: %s" % (day, held))
    s.click_control(p.window(procedure="BrowseHolidays", shot=False), "?Close")
    p.gone(procedure="BrowseHolidays")


def day_of(record):
    return datetime.date(1800, 12, 28) + datetime.timedelta(days=int(record["HolidayDate"]))


def remove_holidays(s, p, frame, days):
    """Tools > Holidays: the holiday of each of `days` is selected in the list by its date and
    deleted through its form's OK."""
    from journeys.records import click_row, row_with
    menu(s, p, frame, "Tools", "Holidays")
    p.window(procedure="BrowseHolidays")
    for day in days:
        shown = "%d %s" % (day.day, day.strftime("%b %y").upper())  # as the list shows it: 25 DEC 26
        click_row(s, row_with(p, "BrowseHolidays", shown))
        s.click_control(p.window(procedure="BrowseHolidays", shot=False), "?Delete")
        f = p.window(procedure=HOLIDAY_FORM)
        s.click_control(f, "?OK")
        p.gone(procedure=HOLIDAY_FORM)
    left = [r for r in s.records("HOLIDAYS") if day_of(r) in days]
    check(not left, "the holidays deleted from the list are gone: %s" % left)
    s.click_control(p.window(procedure="BrowseHolidays", shot=False), "?Close")
    p.gone(procedure="BrowseHolidays")


def repeat_every(s, p, f, unit):
    """The task runs every one `unit` ("day(s)", "week(s)")."""
    s.click_control(f, "?SCH:ScheduleType:Custom")
    s.type_into(form(p), "?SCH:Every", "1")
    s.click_control(form(p), "?SCH:EveryType:" + unit)


def holidays_excluded(s, p, shift):
    """The task form's exceptions: holidays excluded, an occurrence on one shifted by the radio
    button `shift` of the shift types."""
    s.click_control(form(p), "?Except")
    p.window(procedure=EXCEPTIONS)
    s.click_control(p.window(procedure=EXCEPTIONS, shot=False), "?SCH:ShiftType:" + shift)
    if not control(p.window(procedure=EXCEPTIONS, shot=False), "?SCH:ExceptHolidays").get("checked"):
        s.click_control(p.window(procedure=EXCEPTIONS, shot=False), "?SCH:ExceptHolidays")
    wait_for(lambda: control(p.window(procedure=EXCEPTIONS, shot=False), "?SCH:ExceptHolidays").get("checked"),
             5, what="Except holidays to be ticked")
    s.shoot_window(p.window(procedure=EXCEPTIONS, shot=False))
    s.click_control(p.window(procedure=EXCEPTIONS, shot=False), "?Close")
    p.gone(procedure=EXCEPTIONS)


def next_day_on_holidays(s, p):
    """The task form's exceptions: holidays excluded, an occurrence on one moved to the next day."""
    holidays_excluded(s, p, "Radio3")


def tasks_named(s, description):
    return [r for r in s.records("SCHEDULE") if r["Description"].strip() == description]


def run(s):
    """A weekly task on a holiday, its time today already past, excluding holidays with "Next day":
    saved, it gets a copy for tomorrow; the scheduler then moves it on to next week, past the
    holiday. Opened and saved again with "Skip next regular occurrence" ticked, the task keeps the
    copy and its link, and the skip mark stays."""
    # The time two minutes ago, and the few minutes the journey takes, must lie on today.
    within_one_day(300, after_midnight=180)
    past = time.gmtime(time.time() - 120)
    hhmm = "%02d:%02d" % (past.tm_hour, past.tm_min)
    today = datetime.datetime.now(datetime.timezone.utc).date()
    tomorrow, next_week = today + datetime.timedelta(days=1), today + datetime.timedelta(days=7)

    p, frame = first_start(s)
    make_holiday(s, p, frame, today, "Works outing")
    # The story needs next week's day free of holidays (the default ones include Christmas): a
    # holiday there makes another copy, of that occurrence. This office works through them: the
    # user deletes them from the holiday list.
    taken = [r for r in s.records("HOLIDAYS")
             if stored_day(today) < int(r["HolidayDate"]) <= stored_day(next_week) + 7]
    if taken:
        remove_holidays(s, p, frame, [day_of(r) for r in taken])

    f = new_task_scheduling(s, p, frame, "Standup", "Stand-up in room 4.")
    repeat_every(s, p, f, "week(s)")
    s.type_into(form(p), "?SCH:Time", hhmm)
    s.key("Tab")
    type_start_date(s, p, today)  # near midnight the form starts on tomorrow
    next_day_on_holidays(s, p)
    form(p, shot=True)
    press_ok(s, p)

    # Saved on the holiday: a copy for tomorrow; the scheduler skips today's (past) occurrence
    # and moves the task on to next week.
    def moved_on():
        found = tasks_named(s, "Standup")
        task = [r for r in found if r["ScheduleType"].strip() == "Custom"]
        return task and task[0]["Date"] == str(stored_day(next_week)) and (task[0], found)
    task, found = wait_for(moved_on, 90, interval=1, what="the scheduler to move the task on to next week")
    for r in found:
        print({k: r.get(k) for k in ("ID", "OriginalID", "ScheduleType", "Date", "Time", "Completed", "ExceptionLink",
                                     "SkipNextTime", "ExceptHolidays", "ShiftType")})
    copies = [r for r in found if r["ScheduleType"].strip() == "Once"]
    check(len(copies) == 1 and copies[0]["Date"] == str(stored_day(tomorrow)) and copies[0]["Completed"] == "0",
          "one pending copy for tomorrow (%s): %s" % (tomorrow, copies))
    copy = copies[0]
    check(copy["ID"] not in ("0", task["ID"]), "the copy is numbered as a task of its own: %s" % copies)
    check(task["ExceptionLink"] == copy["ID"], "the task links its copy: %s" % task["ExceptionLink"])
    check(task["SkipNextTime"] == "0", "the skipped holiday took the task's skip mark with it")

    # Opened from the list and saved with the user's skip mark.
    p.window(procedure=LIST)
    show_all_days(s, p)

    def task_row():
        rows = [r for c in p.window(procedure=LIST, shot=False)["controls"] for r in c.get("rows", [])
                if "Standup" in r["cells"]]
        return len(rows) == 2 and rows[-1]  # by date: the copy, then the task
    row = wait_for(task_row, 10, what="the task and its copy in the schedule list")
    s.click(row["x"] + row["w"] // 2, row["y"] + row["h"] // 2)
    s.click_control(p.window(procedure=LIST, shot=False), "Edit")
    form(p, shot=True)
    f = choose_tab(s, p, "?Tab:Scheduling")
    check(control(f, "?SCH:Date")["text"].strip() != "", "the form shows the task's date")
    set_check(s, p, "?SCH:SkipNextTime", True)
    form(p, shot=True)
    press_ok(s, p)

    found = tasks_named(s, "Standup")
    for r in found:
        print({k: r.get(k) for k in ("ID", "OriginalID", "ScheduleType", "Date", "Time", "Completed", "ExceptionLink",
                                     "SkipNextTime", "ExceptHolidays", "ShiftType")})
    saved = [r for r in found if r["ID"] == task["ID"]]
    check(len(saved) == 1, "the task is still there: %s" % found)
    saved = saved[0]
    kept = [r for r in found if r["ID"] == copy["ID"]]
    check(len(kept) == 1 and kept[0]["Date"] == copy["Date"] and kept[0]["Completed"] == "0",
          "the copy for the holiday's occurrence is kept, pending: %s" % found)
    check(saved["ExceptionLink"] == copy["ID"], "the task still links its copy: %s" % saved["ExceptionLink"])
    check(saved["SkipNextTime"] == "1", "the user's skip mark stays: %s" % saved["SkipNextTime"])
    check(saved["Date"] == str(stored_day(next_week)), "the task stays on next week: %s" % saved["Date"])
    exit_program(s, p, frame)


def daily_task_needs_no_copy(s):
    """A daily task whose next occurrence falls on a holiday, excluding holidays with "Next day":
    the day after has an occurrence of its own at the same time, so saving the task skips the
    holiday's occurrence and makes no copy that would run the task twice at once."""
    today = datetime.date.today()
    holiday, after = today + datetime.timedelta(days=1), today + datetime.timedelta(days=2)
    p, frame = first_start(s, None, "/I")  # nothing falls due meanwhile
    make_holiday(s, p, frame, holiday, "Works outing")

    f = new_task_scheduling(s, p, frame, "Daily round", "Check the boiler.")
    repeat_every(s, p, f, "day(s)")
    type_start_date(s, p, holiday)  # in the form the field shows dates
    s.type_into(form(p), "?SCH:Time", "09:00")
    s.key("Tab")
    next_day_on_holidays(s, p)
    form(p, shot=True)
    press_ok(s, p)

    found = tasks_named(s, "Daily round")
    check(len(found) == 1, "the task alone, no copy for %s where it runs anyway: %s" %
          (after, [(r["ScheduleType"].strip(), r["Date"], r["Time"]) for r in found]))
    task = found[0]
    check(task["Date"] == str(stored_day(holiday)) and task["SkipNextTime"] == "1",
          "the task stays on the holiday (%s), to be skipped once: Date %s, SkipNextTime %s" %
          (holiday, task["Date"], task["SkipNextTime"]))
    check(task["ExceptionLink"] == "0", "no copy linked: %s" % task["ExceptionLink"])
    exit_program(s, p, frame)


def holiday_added_later(s):
    """A weekly task excluding holidays with "Next day" waits for a day that becomes a holiday
    afterwards: on storing the holiday the task is marked to skip that occurrence and its copy
    stands on the day after; a holiday stored on that day then moves the copy on to the next, in
    the data and in the schedule list."""
    today = datetime.date.today()
    holiday, after = today + datetime.timedelta(days=2), today + datetime.timedelta(days=3)
    p, frame = first_start(s, None, "/I")  # nothing falls due meanwhile

    f = new_task_scheduling(s, p, frame, "Site visit", "Meet at the gate.")
    repeat_every(s, p, f, "week(s)")
    type_start_date(s, p, holiday)  # in the form the field shows dates
    s.type_into(form(p), "?SCH:Time", "09:00")
    s.key("Tab")
    form(p, shot=True)
    next_day_on_holidays(s, p)
    press_ok(s, p)
    found = tasks_named(s, "Site visit")
    check(len(found) == 1 and found[0]["SkipNextTime"] == "0" and found[0]["Date"] == str(stored_day(holiday)),
          "saved before the holiday exists: one task for %s, not skipped: %s" %
          (holiday, [(r["ScheduleType"].strip(), r["Date"], r["SkipNextTime"]) for r in found]))

    make_holiday(s, p, frame, holiday, "Works outing")

    found = tasks_named(s, "Site visit")
    task = [r for r in found if r["ScheduleType"].strip() == "Custom"]
    copies = [r for r in found if r["ScheduleType"].strip() == "Once"]
    check(len(task) == 1 and task[0]["Date"] == str(stored_day(holiday)) and task[0]["SkipNextTime"] == "1",
          "the task skips its occurrence on the holiday %s: %s" % (holiday, task))
    check(len(copies) == 1 and copies[0]["Date"] == str(stored_day(after)) and task[0]["ExceptionLink"] == copies[0]["ID"],
          "its copy stands on %s, linked: %s" % (after, copies))

    # The copy's day made a holiday as well: the copy moves on to the day after.
    later = after + datetime.timedelta(days=1)
    make_holiday(s, p, frame, after, "Stocktaking")
    found = tasks_named(s, "Site visit")
    task = [r for r in found if r["ScheduleType"].strip() == "Custom"]
    copies = [r for r in found if r["ScheduleType"].strip() == "Once"]
    check(len(copies) == 1 and copies[0]["Date"] == str(stored_day(later)) and task[0]["ExceptionLink"] == copies[0]["ID"]
          and task[0]["SkipNextTime"] == "1",
          "its copy moved on to %s, linked, the task still skipped: %s" %
          (later, [(r["ScheduleType"].strip(), r["Date"], r["SkipNextTime"], r["ExceptionLink"]) for r in found]))

    # The schedule list shows both, the task by its date, then the copy.
    p.window(procedure=LIST)
    show_all_days(s, p)

    def rows():
        out = [r for c in p.window(procedure=LIST, shot=False)["controls"] for r in c.get("rows", [])
               if "Site visit" in r["cells"]]
        return len(out) == 2 and out
    shown = wait_for(rows, 10, what="the task and its copy in the schedule list")
    s.shoot_window(p.window(procedure=LIST, shot=False))
    print([r["cells"] for r in shown])
    exit_program(s, p, frame)


def holiday_moved_on_at_start(s):
    """A yearly holiday, yesterday's, and a yearly task a year on from it, excluding holidays with
    "Next day": saved while the holiday still stands on last year's date, the task is not skipped.
    Started again, the daily upkeep moves the holiday on to the task's day, and the task follows
    it at once: skipped there, its copy on the next day that is no holiday."""
    from journeys.common import start_again
    today = datetime.datetime.now(datetime.timezone.utc).date()
    yesterday = today - datetime.timedelta(days=1)
    try:
        day = yesterday.replace(year=yesterday.year + 1)
    except ValueError:  # 29 February
        day = yesterday + datetime.timedelta(days=365)
    p, frame = first_start(s, None, "/I")  # the upkeep waits for the scheduler
    make_holiday(s, p, frame, yesterday, "Works outing")

    f = new_task_scheduling(s, p, frame, "Anniversary", "The firm's birthday.")
    s.click_control(f, "?SCH:ScheduleType:Yearly")
    type_start_date(s, p, day)
    s.type_into(form(p), "?SCH:Time", "09:00")
    s.key("Tab")
    next_day_on_holidays(s, p)
    form(p, shot=True)
    press_ok(s, p)
    found = tasks_named(s, "Anniversary")
    check(len(found) == 1 and found[0]["Date"] == str(stored_day(day)) and found[0]["SkipNextTime"] == "0",
          "saved for %s, not skipped: %s" % (day, [(r["Date"], r["SkipNextTime"]) for r in found]))
    exit_program(s, p, frame)

    p, frame = start_again(s)
    outing = lambda: [r for r in s.records("HOLIDAYS") if r["Holiday"].strip() == "Works outing"]
    wait_for(lambda: [r for r in outing() if r["HolidayDate"] == str(stored_day(day))], 30, interval=1,
             what="the upkeep to move the holiday on to %s" % day)
    holidays = {int(r["HolidayDate"]) for r in s.records("HOLIDAYS")}
    after = day + datetime.timedelta(days=1)
    while stored_day(after) in holidays:
        after += datetime.timedelta(days=1)

    def followed():
        found = tasks_named(s, "Anniversary")
        task = [r for r in found if r["ScheduleType"].strip() == "Yearly"]
        copies = [r for r in found if r["ScheduleType"].strip() == "Once"]
        return task and task[0]["SkipNextTime"] == "1" and copies and (task[0], copies)
    task, copies = wait_for(followed, 10, what="the task to follow the holiday")
    check(task["Date"] == str(stored_day(day)), "the task stays on %s: %s" % (day, task["Date"]))
    check(len(copies) == 1 and copies[0]["Date"] == str(stored_day(after)) and task["ExceptionLink"] == copies[0]["ID"],
          "its copy stands on %s, linked: %s" % (after, copies))
    p.window(procedure=LIST)
    show_all_days(s, p)
    s.shoot_window(p.window(procedure=LIST, shot=False))
    exit_program(s, p, frame)


def skip_on_holidays(s, p):
    """The task form's exceptions: holidays excluded, an occurrence on one simply skipped."""
    holidays_excluded(s, p, "Radio1")


def special_event_form(s, p, description):
    """The task's one row in the schedule list (all days) chosen and its Special button pressed:
    the special event's task form, with its box "Skip next regular occurrence" not ticked."""
    p.window(procedure=LIST)
    show_all_days(s, p)

    def task_row():
        rows = [r for c in p.window(procedure=LIST, shot=False)["controls"] for r in c.get("rows", [])
                if description in r["cells"]]
        return len(rows) == 1 and rows[0]
    row = wait_for(task_row, 10, what="the task in the schedule list")
    s.click(row["x"] + row["w"] // 2, row["y"] + row["h"] // 2)
    s.click_control(p.window(procedure=LIST, shot=False), "?Special")
    f = form(p, shot=True)
    check(not control(f, "?SCH:SkipNextTime:Event").get("checked"), "the skip box is not ticked")
    return f


def special_event_on_holiday(s):
    """A meter read every minute, holidays excluded and skipped; the day after tomorrow and the day
    after that are holidays. In the schedule list the user makes a special event of it (the
    "Special" button) for the first holiday at 07:00: the task's rules skip both holidays, minute by
    minute 2,460 occurrences, so the event is stored as a one-time task on the day after them at
    00:00, the first minute the rules perform it. The box "Skip next regular occurrence" was not
    ticked: the source keeps its own next run."""
    today = datetime.datetime.now(datetime.timezone.utc).date()
    first, second = today + datetime.timedelta(days=2), today + datetime.timedelta(days=3)
    after = today + datetime.timedelta(days=4)
    p, frame = first_start(s, None, "/I")  # nothing runs while the journey works
    make_holiday(s, p, frame, first, "Works outing")
    make_holiday(s, p, frame, second, "Stocktaking")

    f = new_task_scheduling(s, p, frame, "Meter reading", "Read the gas meter.")
    s.click_control(f, "?SCH:ScheduleType:Custom")
    s.type_into(form(p), "?SCH:Every", "1")
    s.click_control(form(p), "?SCH:EveryType:minute(s)")
    skip_on_holidays(s, p)
    form(p, shot=True)
    press_ok(s, p)
    found = tasks_named(s, "Meter reading")
    check(len(found) == 1 and found[0]["SkipNextTime"] == "0", "the task is stored, not skipped: %s" %
          [(r["Date"], r["Time"], r["SkipNextTime"]) for r in found])
    source = found[0]
    source_day = datetime.date(1800, 12, 28) + datetime.timedelta(days=int(source["Date"]))

    f = special_event_form(s, p, "Meter reading")
    check(control(f, "?Tab:Event").get("chosen"), "the special event opens on its Event page")
    shown = control(f, "?SCH:Date:Event")["text"].strip()
    formats = [x for x in ("%d %b %y", "%m/%d/%Y", "%d/%m/%Y", "%Y-%m-%d", "%d.%m.%Y", "%m/%d/%y")
               if date_shown_as(source_day, x, shown)]
    check(formats, "the event starts from the task's own date %s: %r" % (source_day, shown))
    s.type_into(form(p), "?SCH:Date:Event", first.strftime(formats[0]).upper())
    s.key("Tab")
    s.type_into(form(p), "?SCH:Time:Event", "07:00")
    s.key("Tab")
    form(p, shot=True)
    press_ok(s, p)

    found = tasks_named(s, "Meter reading")
    for r in found:
        print({k: r.get(k) for k in ("ID", "ScheduleType", "Date", "Time", "SkipNextTime", "ExceptionLink")})
    events = [r for r in found if r["ScheduleType"].strip() == "Once"]
    check(len(events) == 1, "one special event: %s" % found)
    event = events[0]
    check(event["Date"] == str(stored_day(after)) and event["Time"] == "1",
          "the event runs on %s at 00:00, after both holidays, not on the holiday %s: Date %s, Time %s" %
          (after, first, event["Date"], event["Time"]))
    check(event["SkipNextTime"] == "0", "the event itself is not skipped")
    kept = [r for r in found if r["ID"] == source["ID"]]
    check(len(kept) == 1 and kept[0]["SkipNextTime"] == "0" and kept[0]["Date"] == source["Date"],
          "the source keeps its own next run: %s" % kept)
    p.window(procedure=LIST)
    s.shoot_window(p.window(procedure=LIST, shot=False))
    exit_program(s, p, frame)


def special_event_runs_once(s):
    """A meter read every minute from a minute a little ahead (`base`), the minute two on excluded
    by its time range. In the schedule list the user makes a special event of it for that minute:
    the task's rules move the event on to the next minute, base + 3, where the task runs its own
    occurrence as well. The task runs twice before (base, base + 1) and then base + 3 runs once,
    with the event: one run in the history at that minute, the event's, and the task goes on at
    base + 4."""
    # The set-up and the four minutes from base must lie on today.
    within_one_day(600)
    today = str(stored_day(datetime.datetime.now(datetime.timezone.utc).date()))
    p, frame = first_start(s)

    f = new_task_scheduling(s, p, frame, "Meter reading", "Read the gas meter.")
    s.click_control(f, "?SCH:ScheduleType:Custom")
    s.type_into(form(p), "?SCH:Every", "1")
    s.click_control(form(p), "?SCH:EveryType:minute(s)")
    # Chosen once the program and its form are up, 30 s ahead or more: what is left of the set-up
    # (the time range, OK, the special event's form) took some 15 s on a loaded machine, and each
    # second more here is a second of waiting for the task to fall due.
    base = (int(time.time() + 30 * lead_scale())) // 60 * 60 + 60
    hhmm = lambda minutes: time.strftime("%H:%M", time.gmtime(base + 60 * minutes))
    at = lambda minutes: str((base + 60 * minutes) % 86400 * 100 + 1)  # the stored time of the minute
    s.type_into(form(p), "?SCH:Time", hhmm(0))
    s.key("Tab")
    s.click_control(form(p), "?Except")
    p.window(procedure=EXCEPTIONS)
    s.click_control(p.window(procedure=EXCEPTIONS, shot=False), "?SCH:ExceptTime")
    wait_for(lambda: control(p.window(procedure=EXCEPTIONS, shot=False), "?SCH:ExceptTime").get("checked"),
             5, what="Except time range to be ticked")
    for name in ("?SCH:ExceptTimeBegin", "?SCH:ExceptTimeEnd"):
        s.type_into(p.window(procedure=EXCEPTIONS, shot=False), name, hhmm(2))
        s.key("Tab")
    s.shoot_window(p.window(procedure=EXCEPTIONS, shot=False))
    s.click_control(p.window(procedure=EXCEPTIONS, shot=False), "?Close")
    p.gone(procedure=EXCEPTIONS)
    form(p, shot=True)
    press_ok(s, p)
    found = tasks_named(s, "Meter reading")
    check(len(found) == 1 and found[0]["Date"] == today and found[0]["Time"] == at(0)
          and found[0]["ExceptTime"] == "1", "the task is stored for %s, its time range excluded: %s" %
          (hhmm(0), [(r["Date"], r["Time"], r["ExceptTime"], r["ExceptTimeBegin"]) for r in found]))
    source = found[0]

    special_event_form(s, p, "Meter reading")
    s.type_into(form(p), "?SCH:Time:Event", hhmm(2))
    s.key("Tab")
    form(p, shot=True)
    press_ok(s, p)
    found = tasks_named(s, "Meter reading")
    events = [r for r in found if r["ScheduleType"].strip() == "Once" and r["Completed"] == "0"]
    check(len(events) == 1 and events[0]["Date"] == today and events[0]["Time"] == at(3),
          "the event is stored for %s, where the rules move the excluded %s: %s" %
          (hhmm(3), hhmm(2), [(r["ScheduleType"].strip(), r["Date"], r["Time"]) for r in found]))
    kept = [r for r in found if r["ID"] == source["ID"]]
    check(kept and kept[0]["SkipNextTime"] == "0" and kept[0]["Time"] == at(0),
          "the source keeps its own next run at %s: %s" % (hhmm(0), kept))
    print("set up with %d s to spare before %s" % (base - time.time(), hhmm(0)))
    check(time.time() < base, "the set-up ended at %s, after the task's first run at %s"
          % (time.strftime("%H:%M:%S", time.gmtime()), hhmm(0)))

    def ran(minutes):
        return [r for r in tasks_named(s, "Meter reading")
                if r["Completed"] == "1" and r["Date"] == today and r["Time"] == at(minutes)]
    wait_for(lambda: ran(4), max(30, base + 240 - time.time() + 60), interval=2,
             what="the task's run at %s" % hhmm(4))
    for r in tasks_named(s, "Meter reading"):
        print({k: r.get(k) for k in ("ID", "OriginalID", "ScheduleType", "Date", "Time", "Completed", "Skipped",
                                     "SkipNextTime")})
    for minutes in (0, 1):
        check(len(ran(minutes)) == 1 and ran(minutes)[0]["ScheduleType"].strip() == "Custom",
              "the task ran once at %s: %s" % (hhmm(minutes), ran(minutes)))
    check(not ran(2), "nothing ran in the excluded minute %s: %s" % (hhmm(2), ran(2)))
    shared = ran(3)
    check(len(shared) == 1 and shared[0]["ScheduleType"].strip() == "Once" and shared[0]["ID"] == events[0]["ID"],
          "%s ran once, with the event: %s" % (hhmm(3), [(r["ID"], r["ScheduleType"].strip()) for r in shared]))
    for w in [w for w in p.windows(procedure=REMINDER) if w["procedure"] == REMINDER]:
        s.click_control(w, "?Close")
    wait_for(lambda: not [w for w in p.windows(procedure=REMINDER)
                          if w["procedure"] == REMINDER], 10, what="the reminders to close")
    exit_program(s, p, frame)


def special_event_keeps_its_moment_alone(s):
    """A weekly choir practice from next week at 09:00, holidays excluded with "Next day"; the week
    after is a holiday. The user makes a special event of that occurrence: the rules place it on
    the day after the holiday, 09:00. Reschedule All to the day after next week's occurrence then
    brings the task onto the holiday, which it skips: its rules make no copy of their own beside
    the event, so that moment runs once."""
    from journeys.reschedule_all import new_task, reschedule_all_to, shown_format
    within_one_day(600)
    today = datetime.datetime.now(datetime.timezone.utc).date()
    day = lambda n: today + datetime.timedelta(days=n)
    p, frame = first_start(s, None, "/I")  # nothing falls due meanwhile
    make_holiday(s, p, frame, day(14), "Works outing")
    weekly, _ = new_task(s, p, frame, "Choir practice", "week(s)", day(7))
    check(weekly["Date"] == str(stored_day(day(7))) and weekly["SkipNextTime"] == "0",
          "the task starts next week, not skipped: %s" % weekly)

    f = special_event_form(s, p, "Choir practice")
    fmt = shown_format(control(f, "?SCH:Date:Event")["text"].strip(), [day(7)])
    s.type_into(form(p), "?SCH:Date:Event", day(14).strftime(fmt).upper())
    s.key("Tab")
    form(p, shot=True)
    press_ok(s, p)
    pending = lambda: [r for r in tasks_named(s, "Choir practice")
                       if r["ScheduleType"].strip() == "Once" and r["Completed"] == "0"]
    events = pending()
    check(len(events) == 1 and events[0]["Date"] == str(stored_day(day(15))),
          "the event is placed on the day after the holiday (%s): %s" % (day(15), events))

    reschedule_all_to(s, p, day(8), "10:00")

    found = tasks_named(s, "Choir practice")
    for r in found:
        print({k: r.get(k) for k in ("ID", "OriginalID", "ScheduleType", "Date", "Time", "Completed", "ExceptionLink",
                                     "SkipNextTime")})
    moved = [r for r in found if r["ID"] == weekly["ID"]]
    check(len(moved) == 1 and moved[0]["Date"] == str(stored_day(day(14))) and moved[0]["SkipNextTime"] == "1",
          "the task lands on the holiday (%s), to be skipped there: %s" % (day(14), moved))
    check(moved[0]["ExceptionLink"] == "0", "the task links no copy of its own: %s" % moved[0]["ExceptionLink"])
    check([r["ID"] for r in pending()] == [events[0]["ID"]],
          "the event alone stands on %s 09:00: %s" % (day(15), pending()))
    exit_program(s, p, frame)
