"""Tasks made and edited through the task form while the scheduler runs and other tasks fall due."""

import datetime
import time

from harness import check, control, date_shown_as, lead_scale, wait_for
from journeys.common import exit_program, first_start, menu

FORM = "UpdateSchedule"
LIST = "BrowseSchedule"
REMINDER = "ShowMessageNormal"


def clock_in(seconds, measured=0):
    """The wall-clock time (UTC, as the programs run here) `seconds` ahead, as "HH:MM", rounded up to
    a whole minute, and the centisecond time the tables store for it.

    A lead under ten minutes is the time the journey gives itself to make what must be ready before
    the moment (a task stored, a window opened): on a busy machine, where that takes longer, the
    lead is longer by half as many times as the machine is busier, four times at most (lead_scale).
    A longer lead is a moment that must not come during the journey, and stays
    as given. `measured` seconds more are taken as they are: a time measured on this machine now
    (see later)."""
    short = seconds < 600
    if short:
        seconds *= lead_scale()
    now = time.time()
    moment = now + seconds + measured + 59
    moment -= moment % 60
    t = time.gmtime(moment)
    hhmm = "%02d:%02d" % (t.tm_hour, t.tm_min)
    if short:
        # Beside the "waited" lines: what the journey did in the lead is the difference.
        print("due at %s, %.0f s ahead: a lead of %.0f s%s" % (
            hhmm, moment - now, seconds + measured, measured and " (%.0f s as measured)" % measured or ""), flush=True)
    return hhmm, (t.tm_hour * 3600 + t.tm_min * 60) * 100 + 1


def later(seconds, forms_after=0):
    """A due time chosen as late as it can be: a function that, called first as the time field is
    typed, chooses the time (clock_in(seconds)) and gives it as "HH:MM", and gives the same time at
    every call after. `seconds` is what follows the typing on a quiet machine (OK, a window to
    open). A due time that `forms_after` more forms must share is given, for each of them, as long
    as the journey took from this function's making to that first call (this form's own filling
    on this machine, now), which the load average foretells less well than the form itself.

    Each second of a lead past what the journey does in it is a second the journey sits waiting
    for its task, holding its slot: a lead chosen before a form is opened and filled (a minute,
    stretched by the load) left the journeys 90 to 100 s to sit through on two cores. Chosen as
    the time is typed, what follows took 18 s at most in the suite on two cores (two forms more to
    fill after it), 25 s beside three busy processes a core; in the suite the due minute lay 74 s
    ahead on average, 43 s of it the lead and the rest the rounding up to a whole minute."""
    made = time.monotonic()
    chosen = []

    def due():
        if not chosen:
            chosen.append(clock_in(seconds, forms_after * (time.monotonic() - made)))
        return chosen[0][0]
    due.stored = lambda: (due(), chosen[0][1])[1]
    return due


def due_time(hhmm):
    """`hhmm` as "HH:MM": a function from later() is called for it."""
    return hhmm() if callable(hhmm) else hhmm


def minute_after(hhmm):
    """The minute after `hhmm` as "HH:MM", and the centisecond time the tables store for it."""
    h, m = (int(v) for v in hhmm.split(":"))
    h, m = (h + (m + 1) // 60) % 24, (m + 1) % 60
    return "%02d:%02d" % (h, m), (h * 3600 + m * 60) * 100 + 1


def seconds_into_day(hhmm):
    """`hhmm`'s seconds from now on today's clock: negative once it has gone by today."""
    h, m = (int(v) for v in hhmm.split(":"))
    now = time.gmtime()
    return (h * 3600 + m * 60) - (now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec)


def seconds_until(hhmm):
    """The seconds to the nearest moment the clock shows `hhmm`: a time a little past midnight is
    ahead, one a little before it, seen after midnight, has gone by."""
    seconds = seconds_into_day(hhmm)
    if seconds < -12 * 3600:
        seconds += 86400
    elif seconds > 12 * 3600:
        seconds -= 86400
    return seconds


def due_day(hhmm):
    """The day (UTC) of a time a little ahead: tomorrow's once it lies past midnight."""
    today = datetime.datetime.now(datetime.timezone.utc).date()
    return today + datetime.timedelta(days=1) if seconds_into_day(hhmm) < -60 else today


def form(p, shot=False):
    return p.window(procedure=FORM, shot=shot)


def covering(s, p, w, x, y):
    """The window of `p` stacked above its window `w` over the point x, y of the screen, or None: a
    window that came up over it meanwhile (another task's reminder, falling due as the form is
    filled in)."""
    stacked = [e for e in s.x_stacking() if e["client"] and e["managed"]]
    mine = [i for i, e in enumerate(stacked) if e["client"] == int(str(w["winid"]), 0)]
    if not mine:
        return None
    above = {e["client"] for e in stacked[mine[0] + 1:]
             if e["x"] <= x < e["x"] + e["w"] and e["y"] <= y < e["y"] + e["h"]}
    shown = [o for o in p.windows() if int(str(o["winid"]), 0) in above]
    return shown[-1] if shown else None


def clear_spot(s, p, window, spot, what):
    """Moves a window of the program that came up over a spot of its window `window()` aside by its
    title bar, as the user does before clicking there: a click on the spot would go to that window,
    and the keys typed after it too. `spot(w)` gives the spot's x, y and height. The covering window
    goes where the screen holds it whole, clear of the window where there is room, else clear of
    the spot. Returns the window as it is then."""
    for _ in range(3):
        f = window()
        x, y, ch = spot(f)
        over = covering(s, p, f, x, y)
        if over is None:
            return f
        sw, sh = (int(v) for v in s.screen.split("x")[:2])
        w, h = over["fw"], over["fh"]
        places = [(over["fx"], f["fy"] - h - 8), (over["fx"], f["fy"] + f["fh"] + 8),
                  (f["fx"] + f["fw"] + 8, over["fy"]), (f["fx"] - w - 8, over["fy"]),
                  (over["fx"], y + ch + 8), (over["fx"], y - ch - 8 - h)]
        fits = [(px, py) for px, py in places if 0 <= px and px + w <= sw and 0 <= py and py + h <= sh]
        px, py = fits[0] if fits else places[-2]
        s.drag_window(over, px - over["fx"], py - over["fy"])
        wait_for(lambda: s.read_again(over) is None or (s.read_again(over)["fx"], s.read_again(over)["fy"]) !=
                 (over["fx"], over["fy"]), 5, what="%r to move out of the way of %s" % (over["title"], what))
    return window()


def centre_of(name):
    """A spot for clear_spot: the middle of the window's control `name`."""
    def spot(w):
        c = control(w, name)
        return c["x"] + c["w"] // 2, c["y"] + c["h"] // 2, c["h"]
    return spot


def clear_way(s, p, name):
    """The task form, with a window that came up over its control `name` moved aside (clear_spot)."""
    return clear_spot(s, p, lambda: form(p, shot=False), centre_of(name), "the task form's " + name)


def click_form(s, p, name):
    s.click_control(clear_way(s, p, name), name)


def type_form(s, p, name, text):
    """Types `text` into the task form's entry `name` once the click there has put the keys in the
    form: a window that came up over the entry between the look and the click took the click."""
    for _ in range(3):
        f = clear_way(s, p, name)
        s.click_control(f, name)
        fid = int(str(f["winid"]), 0)
        looks = []
        for _ in range(3):
            time.sleep(0.05)
            looks.append(s.focus_window())
        if all(v == fid for v in looks):
            break
    s.key("ctrl+a")
    s.type(text)


def choose_tab(s, p, name):
    tab = control(clear_way(s, p, name), name)
    check(tab.get("visible"), "the task form's tab %s shows" % name)
    s.click(tab["x"] + tab["w"] // 2, tab["y"] + tab["h"] // 2)
    wait_for(lambda: control(form(p), name).get("chosen"), 5, what="the tab %s to be chosen" % name)
    return form(p)


def fill_basics(s, p, description):
    choose_tab(s, p, "?Tab:Basics")
    click_form(s, p, "?SCH:TaskType:Message")
    type_form(s, p, "?SCH:Description", description)
    s.key("Tab")


def fill_message(s, p, message):
    choose_tab(s, p, "?Tab:Message")
    type_form(s, p, "?SCH:Message", message)


def new_task_scheduling(s, p, frame, description, message):
    """A new message task from File > New, its basics and message filled: the form on its
    Scheduling page."""
    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=True)
    fill_basics(s, p, description)
    fill_message(s, p, message)
    return choose_tab(s, p, "?Tab:Scheduling")


def fill_scheduling(s, p, hhmm):
    """The Scheduling page: once, at `hhmm` (a time, or a function from later() that chooses it
    now), on the day it falls."""
    choose_tab(s, p, "?Tab:Scheduling")
    click_form(s, p, "?SCH:ScheduleType:Once")
    hhmm = due_time(hhmm)
    type_form(s, p, "?SCH:Time", hhmm)
    s.key("Tab")
    # Near midnight the form starts on tomorrow's date, or the time ahead is tomorrow's.
    type_start_date(s, p, due_day(hhmm))


def show_all_days(s, p):
    """Turns the schedule list to its tab of all days: a task set a while ahead may fall on tomorrow."""
    every = control(p.window(procedure=LIST, shot=False), "All by Date")
    s.click(every["x"] + every["w"] // 2, every["y"] + every["h"] // 2)


def type_start_date(s, p, day):
    """Types `day` into the task form's start date, in the form the field shows its date in (today's,
    or tomorrow's once a time past midnight was given; on a weekend the Monday after, as the
    suggested weekday schedule starts); nothing when it shows that day already."""
    shown = control(form(p), "?SCH:Date")["text"].strip()
    today = datetime.datetime.now(datetime.timezone.utc).date()

    def weekday_from(d):
        while d.weekday() >= 5:
            d += datetime.timedelta(days=1)
        return d
    days = (today, today + datetime.timedelta(days=1), weekday_from(today),
            weekday_from(today + datetime.timedelta(days=1)))
    formats = [f for f in ("%d %b %y", "%m/%d/%Y", "%d/%m/%Y", "%Y-%m-%d", "%d.%m.%Y", "%m/%d/%y")
               for d in days if date_shown_as(d, f, shown)]
    check(formats, "the form shows today's date as its start date: %r" % shown)
    if date_shown_as(day, formats[0], shown):
        return
    type_form(s, p, "?SCH:Date", day.strftime(formats[0]).upper())
    s.key("Tab")


def press_ok(s, p):
    click_form(s, p, "?OK")
    p.gone(procedure=FORM, timeout=10)


def new_message_task(s, p, frame, description, message, hhmm):
    """A reminder task due at `hhmm` made through File > New > Task...; returns its time. `hhmm` may
    be a function that gives the time once the form's other pages are filled (a time counted from
    then, which the making of the form on a busy machine does not eat into)."""
    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=True)
    fill_basics(s, p, description)
    fill_message(s, p, message)
    hhmm = due_time(hhmm)
    fill_scheduling(s, p, hhmm)
    press_ok(s, p)
    return hhmm


def task(s, description):
    found = [r for r in s.records("SCHEDULE") if r["Description"] == description]
    check(len(found) == 1, "one task %r in SCHEDULE, found %d: %s" %
          (description, len(found), [r["Description"] for r in s.records("SCHEDULE")]))
    return found[0]


def check_typed(s, p, description, message):
    """The form still shows what was typed, on every tab."""
    f = choose_tab(s, p, "?Tab:Basics")
    shown = control(f, "?SCH:Description")["text"].strip()
    check(shown == description, "the task form shows description %r, not the typed %r" % (shown, description))
    f = choose_tab(s, p, "?Tab:Message")
    shown = control(f, "?SCH:Message")["text"].strip()
    check(shown == message, "the task form shows message %r, not the typed %r" % (shown, message))


def wait_reminder(s, p, title, due_in):
    return p.window(procedure=REMINDER, title=title, timeout=max(10, due_in + 45))


def reminder_while_editing(s):
    """A reminder made through the form while another task falls due during the editing: the form
    keeps what was typed, the reminder appears on time with it, Snooze brings it back, and the
    other task keeps its own fields."""
    p, frame = first_start(s)
    # Set with the form's last page, far enough ahead for the next form to be filled in before it:
    # as long as this form took to fill up to its time.
    other = later(10, forms_after=1)
    other_time = new_message_task(s, p, frame, "Water the plants", "The ones on the balcony too.", other)
    other_stored = other.stored()
    other = task(s, "Water the plants")
    check(other["Time"] == str(other_stored), "the other task is due at %s: %s" % (other_time, other["Time"]))

    # The reminder falls due a minute after the other task (the form is open while that one runs),
    # and on a busy machine, where the looks and OK after the other's reminder take longer, as many
    # minutes more as it is busier.
    my_time, my_stored = minute_after(other_time)
    for _ in range(int(lead_scale() + 0.999) - 1):
        my_time, my_stored = minute_after(my_time)
    description, message = "Call the dentist", "Ask for an appointment next week."
    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=True)
    fill_basics(s, p, description)
    fill_message(s, p, message)
    fill_scheduling(s, p, my_time)
    check_typed(s, p, description, message)
    check(not [w for w in p.windows(procedure=REMINDER) if w["procedure"] == REMINDER],
          "the form was filled in before the other task's reminder at %s came: %d s to spare" %
          (other_time, seconds_until(other_time)))
    other_reminder = wait_reminder(s, p, "Water the plants", seconds_until(other_time))
    check("balcony" in control(other_reminder, "?Message")["text"], "the other task's reminder shows its text")
    check_typed(s, p, description, message)
    press_ok(s, p)
    check(seconds_until(my_time) > 0, "the task was stored before its time %s" % my_time)
    s.click_control(p.window(procedure=REMINDER, title="Water the plants", shot=False), "?Close")

    mine = task(s, description)
    check(mine["Message"].strip() == message and mine["Time"] == str(my_stored),
          "the new task holds what was typed: %s" % {k: mine[k] for k in ("Description", "Message", "Time")})
    reminder = wait_reminder(s, p, description, seconds_until(my_time))
    check(control(reminder, "?Message")["text"].strip() == message, "the reminder shows the typed text")
    # When it came is the run the task keeps, not when the journey looked: on a busy machine the
    # looks before this one take a while. The scheduler's thread stores the run after it has handed
    # the reminder to its window, which may show first: the run is waited for as stored.
    ran = wait_for(lambda: (lambda t: t if t["LastRunDate"] not in ("", "0") else None)(task(s, description)), 10,
                   what="the run of %r to be stored" % description)
    late = (int(ran["LastRunTime"] or 0) - my_stored) / 100
    check(ran["LastRunDate"] == str((due_day(my_time) - datetime.date(1800, 12, 28)).days) and 0 <= late <= 40,
          "the reminder came %.0f s after its time (run %s %s)" % (late, ran["LastRunDate"], ran["LastRunTime"]))
    s.click_control(reminder, "?Snooze")
    snoozed = wait_for(lambda: [r for r in s.records("SCHEDULE") if r["Category"] == "Snooze"], 10,
                       what="a snoozed copy of the reminder")
    check(snoozed[0]["Message"].strip() == message, "the snoozed reminder keeps the text")
    other = task(s, "Water the plants")
    check(other["Message"].strip() == "The ones on the balcony too.", "the other task keeps its message")


def edit_while_due(s):
    """Editing one task while a second one falls due: after OK both hold what they should."""
    p, frame = first_start(s)
    a_time, _ = clock_in(3600)
    new_message_task(s, p, frame, "Task A", "Text of A", a_time)
    # B falls due once A's form is open and filled: as long after B's time is typed as B's form
    # took to fill up to it.
    b_time = new_message_task(s, p, frame, "Task B", "Text of B", later(10, forms_after=1))

    # Task B's reminder may come up over the list meanwhile: the user moves it aside to click there.
    p.window(procedure=LIST)
    listed = lambda: p.window(procedure=LIST, shot=False)

    def row_of_a(w):
        rows = [r for c in w["controls"] for r in c.get("rows", []) if "Task A" in r["cells"]]
        return rows[0] if rows else None

    def first_cells(w):  # the row's date and time, where the user clicks a row
        r = row_of_a(w)
        return r["x"] + 40, r["y"] + r["h"] // 2, r["h"]
    every = control(clear_spot(s, p, listed, centre_of("All by Date"), "the list's All by Date"), "All by Date")
    s.click(every["x"] + every["w"] // 2, every["y"] + every["h"] // 2)
    wait_for(lambda: row_of_a(listed()), 10, what="task A in the schedule list")
    x, y, _ = first_cells(clear_spot(s, p, listed, first_cells, "task A's row"))
    s.click(x, y)
    s.click_control(clear_spot(s, p, listed, centre_of("Edit"), "the list's Edit"), "Edit")
    f = form(p, shot=True)
    check(control(f, "?SCH:Description")["text"].strip() == "Task A", "Edit opened the task clicked, task A: %r" %
          control(f, "?SCH:Description")["text"])
    new_time, new_stored = clock_in(7200)
    fill_basics(s, p, "Task A changed")
    fill_scheduling(s, p, new_time)
    wait_reminder(s, p, "Task B", seconds_until(b_time))
    f = choose_tab(s, p, "?Tab:Basics")
    check(control(f, "?SCH:Description")["text"].strip() == "Task A changed", "the form keeps the typed description")
    press_ok(s, p)

    a = task(s, "Task A changed")
    check(a["Message"].strip() == "Text of A" and a["Time"] == str(new_stored),
          "task A holds its message and the new time: %s" % {k: a[k] for k in ("Message", "Time")})
    b = task(s, "Task B")
    check(b["Message"].strip() == "Text of B", "task B keeps its own message: %r" % b["Message"])
    check(b["Time"] != str(new_stored), "task B did not take task A's new time")


def wav_browse_keeps_form_on_top(s):
    """The task form's WAV file dialog, closed with Esc, gives the form back its place: it stays
    the active window, above the frame, and takes typed keys again."""
    p, frame = first_start(s, None, "/I")
    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=True)
    f = choose_tab(s, p, "?Tab:Options")
    s.click_control(f, "?SCH:Alarm")
    wait_for(lambda: control(form(p), "?BrowseWav").get("enabled"), 5, what="Browse to follow the Alarm box")
    s.click_control(form(p), "?BrowseWav")
    p.window(title="Select WAV File for Alarm")
    wait_for(lambda: [w for w in p.windows(title="Select WAV File for Alarm") if w["active"]], 10,
             what="the WAV file dialog to become the active window")
    s.key("Escape")
    p.gone(title="Select WAV File for Alarm")
    after = wait_for(lambda: [w for w in p.windows() if w["active"]], 5, what="an active window after the dialog")
    s.shoot("after-wav-dialog", 0)
    check(after[0]["procedure"] == FORM,
          "the task form is active after the WAV dialog closes, not %r" % after[0]["title"])
    # Keys typed now reach the form: Esc closes it.
    s.key("Escape")
    p.gone(procedure=FORM, timeout=10)


def sorted_by_time(s):
    """Tasks made at times out of their order are listed by time after a click on the Time header
    of the schedule list, and the other way round after a second click."""
    # Days a week and more ahead (none falls due), in another order than the times.
    sorted_by_header(s, "Time", [("Sort check noon", "12:05", 7), ("Sort check early", "07:40", 9),
                                 ("Sort check late", "21:15", 8), ("Sort check morning", "09:30", 10)],
                     ["Sort check early", "Sort check morning", "Sort check noon", "Sort check late"])


def sorted_by_date(s):
    """A click on the Date header lists the tasks by their moment: those of one day by their times
    (not in the order they were made), and a second click the other way round."""
    sorted_by_header(s, "Date", [("Sort check late", "21:15", 8), ("Sort check next day", "06:00", 9),
                                 ("Sort check early", "07:40", 8), ("Sort check noon", "12:05", 8)],
                     ["Sort check early", "Sort check noon", "Sort check late", "Sort check next day"])


def sorted_by_header(s, header, made, ordered):
    """Makes the tasks `made` (description, time, days ahead), then clicks the schedule list's
    `header` twice: the list shows them `ordered`, then the other way round."""
    p, frame = first_start(s)
    for description, hhmm, ahead in made:
        day = datetime.date.today() + datetime.timedelta(days=ahead)
        menu(s, p, frame, "File", "New", "Task...")
        form(p)
        fill_basics(s, p, description)
        fill_message(s, p, "Listed by its %s." % header.lower())
        fill_scheduling(s, p, hhmm)
        type_start_date(s, p, day)
        press_ok(s, p)
    stored = [r["Description"].strip() for r in s.records("SCHEDULE") if r["Description"].startswith("Sort check")]
    check(sorted(stored) == sorted(ordered), "the tasks are stored: %s" % stored)

    def browse():
        w = p.window(procedure=LIST, shot=False)
        lists = [c for c in w["controls"] if "header_cells" in c]
        found = [c for c in lists if header in [h.strip().lstrip("<>") for h in c["headers"]]]
        check(found, "the schedule list has a %s column: %s" % (header, [c["headers"] for c in lists]))
        return found[0]

    def column(b, name):
        return [h.strip().lstrip("<>") for h in b["headers"]].index(name)  # without a sort mark

    def listed():
        b = browse()
        at = column(b, "Description")
        return [r["cells"][at].strip() for r in b.get("rows", []) if r["cells"][at].startswith("Sort check")]

    # The list opens on today's tab; the tasks lie a week ahead.
    tab = next(c for c in p.window(procedure=LIST, shot=False)["controls"] if c.get("text") == "All by Date")
    s.click(tab["x"] + tab["w"] // 2, tab["y"] + tab["h"] // 2)
    wait_for(lambda: sorted(listed()) == sorted(ordered), 10, what="the schedule list to show the tasks")
    # Each click sorts by the column (its header takes the sort mark), the first one either way,
    # the second the other way round.
    def marked():
        b = browse()
        return [h.strip() for h in b["headers"]][column(b, header)][:1] in ("<", ">")
    before = None
    for click in range(2):
        b = browse()
        cell = b["header_cells"][column(b, header)]
        check(cell["w"] > 0, "the %s header is in sight: %s" % (header, cell))
        s.click(cell["x"] + cell["w"] // 2, cell["y"] + cell["h"] // 2)
        wants = (ordered, ordered[::-1]) if click == 0 else (before[::-1],)
        wait_for(lambda: marked() and listed() in wants and listed() != before, 10,
                 what="the list sorted by %s %s, shows %s" % (header, wants, listed()))
        before = listed()
        p.window(procedure=LIST)  # a picture of the sorted list
    exit_program(s, p, frame)


def refused_start_date_kept(s):
    """A start date that is no date in the order the program reads numeric dates (13/12/2026 where
    numbers read month first, as the status bar shows them)
    is answered under the field, and OK then keeps the form open with the typed text as it was:
    nothing is stored with the old date in its place. A real date typed over it is stored."""
    from journeys.records import day_number
    p, frame = first_start(s, None, "/I")  # nothing falls due meanwhile
    f = new_task_scheduling(s, p, frame, "Dentist", "Call the dentist.")
    s.click_control(f, "?SCH:ScheduleType:Once")
    s.type_into(form(p), "?SCH:Date", "13/12/2026")
    s.key("Tab")
    date = lambda: control(form(p), "?SCH:Date")
    wait_for(lambda: date().get("hint"), 5, what="a note under the refused start date")
    s.click_control(form(p), "?OK")
    hint = wait_for(lambda: date().get("hint"), 5, what="the note again after OK")
    s.shoot("refused start date kept")
    check(hint.startswith("13/12/2026 is not a date: type it as "), "the note names the typed date: %r" % hint)
    check(date()["text"].strip() == "13/12/2026", "the typed text stays in the field: %r" % date()["text"])
    check(not [r for r in s.records("SCHEDULE") if r["Description"].strip() == "Dentist"],
          "nothing is stored while the start date is refused")
    day = datetime.date.today() + datetime.timedelta(days=20)
    s.type_into(form(p), "?SCH:Date", day.strftime("%d %b %y").upper())
    s.key("Tab")
    press_ok(s, p)
    stored = task(s, "Dentist")
    check(int(stored["Date"]) == day_number(day),
          "the task is stored with the date typed last: %s" % stored["Date"])
    exit_program(s, p, frame)


def cancelled_task_leaves_no_user_rows(s):
    """File > New > Task, Users page: the user is given the task (">>") and a schedule of their own
    (Edit: 18:30, Disabled, OK there); then the task form is cancelled. No per-user row of it stays
    in the file, and the next new task, which gets the number back, has no user on its Users page
    and is stored disabled for nobody."""
    from journeys.records import click_row
    p, frame = first_start(s)

    def rows(name):
        return [r for c in form(p)["controls"] if c.get("name") == name for r in c.get("rows", [])]

    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=True)
    choose_tab(s, p, "?Tab:Users")
    click_row(s, wait_for(lambda: rows("?AllUsers"), 5, what="the users of the data folder")[0])
    s.click_control(form(p), "?AddUser")
    click_row(s, wait_for(lambda: rows("?TaskUsers"), 5, what="the user given the task")[0])
    s.click_control(form(p), "?EditUser")
    own = p.window(procedure="UpdateOVUSD")
    s.type_into(own, "?US:Time", "18:30")
    s.key("Tab")
    s.click_control(p.window(procedure="UpdateOVUSD", shot=False), "?US:Disabled")
    wait_for(lambda: control(p.window(procedure="UpdateOVUSD", shot=False), "?US:Disabled").get("checked"), 5,
             what="Disabled to be ticked")
    s.click_control(p.window(procedure="UpdateOVUSD", shot=False), "?OK")
    p.gone(procedure="UpdateOVUSD")
    written = s.records("OVUSD")
    check(len(written) == 1 and str(written[0]["Disabled"]) == "1" and str(written[0]["Time"]) == str(6660001),
          "the user's own schedule is written at once, disabled at 18:30: %s" % written)
    number = str(written[0]["ID"])
    s.click_control(form(p), "?Cancel")
    p.gone(procedure=FORM, timeout=10)
    left = s.records("OVUSD")
    check(not left, "the cancelled task leaves no per-user row behind: %s" % left)

    description = "After the cancelled one"
    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=True)
    choose_tab(s, p, "?Tab:Users")
    wait_for(lambda: rows("?AllUsers"), 5, what="the users of the data folder")
    check(not rows("?TaskUsers"), "the next new task has no user of its own: %s" % rows("?TaskUsers"))
    fill_basics(s, p, description)
    fill_message(s, p, "Nothing inherited")
    fill_scheduling(s, p, clock_in(3600)[0])
    press_ok(s, p)
    stored = task(s, description)
    check(str(stored["ID"]) == number, "the next new task has the number given back: %s, not %s" % (stored["ID"], number))
    mine = [r for r in s.records("OVUSD") if str(r["ID"]) == number]
    check(not mine, "the next new task is disabled for nobody: %s" % mine)
    exit_program(s, p)
