"""What a new user does in the first hour, with the keyboard where a user would use it."""

import datetime

from harness import Failure, check, control, wait_for
from journeys.common import bar_item, click_box, first_start, menu
from journeys.tasks import (REMINDER, clock_in, due_day, form, seconds_until, show_all_days, task, type_start_date,
                            wait_reminder)


def focused(w):
    """The names of the visible controls of a window that hold the keyboard focus."""
    return [c.get("name") or c.get("text") for c in w["controls"] if c.get("focused") and c.get("visible")]


def chosen_tab(w):
    return [c["name"] for c in w["controls"] if c.get("chosen")]


def wizard_page(p, tab):
    """Waits until the wizard shows the page `tab`; returns the form."""
    return wait_for(lambda: (lambda f: f if chosen_tab(f) == [tab] else None)(form(p)), 5,
                    what="the wizard's page %s" % tab)


def message_wizard_by_keys(s):
    """The message wizard from the toolbar, filled as a user types: Tab from the description to the
    message (which suggests the description, replaced by what is typed), Tab on out of the message
    box, and Enter through every page to the end, which stores the task. The reminder comes at its
    time, Alt+T adds it to the to-do list and Esc closes it."""
    p, frame = first_start(s)
    # The frame lays out its toolbar again as the start-up list opens: read it once that is there.
    p.window(procedure="BrowseSchedule", shot=False)
    frame = p.window(procedure=frame["procedure"], shot=False)
    click_box(s, bar_item(frame, "Message"))
    f = form(p, shot=True)
    check(f["title"].startswith("Display Message Wizard"), "the message wizard opens: %r" % f["title"])
    description, message = "Call mum", "Ask about Sunday lunch."
    s.type_into(f, "?SCH:Description", description)
    s.key("Tab")
    wait_for(lambda: focused(form(p)) == ["?SCH:Message:Basics"], 5, what="Tab to reach the message box")
    # The description is suggested as the message; what the user types takes its place.
    wait_for(lambda: control(form(p), "?SCH:Message:Basics")["text"] == description, 5,
             what="the description suggested as the message")
    s.type(message)
    s.key("Tab")
    f = wait_for(lambda: (lambda f: f if "?SCH:Message:Basics" not in focused(f) else None)(form(p)), 5,
                 what="Tab to leave the message box")
    shown = control(f, "?SCH:Message:Basics")["text"]
    check(shown == message, "the message box holds what was typed, %r, not %r" % (message, shown))

    s.key("Return")
    f = wizard_page(p, "?Tab:Scheduling")
    check(focused(f) and "?Cancel" not in focused(f),
          "the scheduling page has its first field in focus, not %s" % focused(f))
    s.click_control(f, "?SCH:ScheduleType:Once")
    # What follows the time is the wizard's last two pages, each passed by Return.
    due, stored = clock_in(15)
    # Near midnight the wizard starts on tomorrow's date, or the time ahead is tomorrow's.
    type_start_date(s, p, due_day(due))
    s.type_into(form(p), "?SCH:Time", due)
    s.key("Return")
    wizard_page(p, "?Tab:Users")
    s.key("Return")
    f = wizard_page(p, "?Tab:Options")
    form(p, shot=True)
    check("?Cancel" not in focused(f), "Cancel is not in focus on the wizard's last page: %s" % focused(f))
    s.key("Return")
    p.gone(procedure="UpdateSchedule", timeout=10)

    mine = task(s, description)
    check(mine["Message"].strip() == message and mine["Time"] == str(stored) and mine["ScheduleType"] == "Once",
          "the wizard stored what was typed: %s" % {k: mine[k] for k in ("Message", "Time", "ScheduleType")})
    if due_day(due) != datetime.datetime.now(datetime.timezone.utc).date():
        show_all_days(s, p)  # the list opens on today's tasks
    listed = wait_for(lambda: [r["cells"] for c in p.window(procedure="BrowseSchedule", shot=False)["controls"]
                               for r in c.get("rows", []) if description in r["cells"]], 10,
                      what="the new task in the schedule list")
    check(due in listed[0], "the schedule list shows the task at %s: %s" % (due, listed[0]))

    reminder = wait_reminder(s, p, description, seconds_until(due))
    check(control(reminder, "?Message")["text"].strip() == message, "the reminder shows the typed message")
    # Alt+T puts it on the to-do list (Enter closes the note that says so); Esc closes the reminder,
    # a window whose only way out is its Close button.
    s.key("alt+t", window=reminder)
    note = wait_for(lambda: p.windows(cls="QMessageBox"), 10,
                    what="the note that the reminder went to the to-do list")[0]
    s.shoot_window(note)
    s.key("Return", window=note)
    wait_for(lambda: not p.windows(cls="QMessageBox"), 5, what="the note to close")
    todo = [r for r in s.records("TODO") if r["ToDo"].strip() == description]
    check(len(todo) == 1, "the reminder is on the to-do list once: %s" % s.records("TODO"))
    s.key("Escape", window=p.window(procedure=REMINDER, shot=False))
    p.gone(procedure=REMINDER, timeout=5)


def list_rows(p, procedure):
    return [r for c in p.window(procedure=procedure, shot=False)["controls"] for r in c.get("rows", [])]


def selected_rows(p, procedure):
    return [r["cells"] for r in list_rows(p, procedure) if r["selected"]]


def new_task_selected(s):
    """A task made from the schedule list's New button shows on its form the category it is stored
    under; a task made from File > New (not from the list) becomes the list's selected row, and
    Enter on the list opens that task."""
    from journeys.tasks import fill_basics, fill_scheduling, press_ok
    p, frame = first_start(s)
    show_all_days(s, p)
    s.click_control(p.window(procedure="BrowseSchedule", shot=False), "?Insert")
    f = form(p, shot=True)
    shown = control(f, "?SCH:Category")["text"]
    check(shown == "General", "the new task's form shows the category it will be stored under: %r" % shown)
    fill_basics(s, p, "Early task")
    fill_scheduling(s, p, clock_in(3600)[0])
    press_ok(s, p)
    check(task(s, "Early task")["Category"] == "General", "the task is stored under General")
    wait_for(lambda: any("Early task" in r for r in selected_rows(p, "BrowseSchedule")), 10,
             what="the task made from the list to be its selected row")

    # Later in the day than the first: the old row sorts first, the new one after it.
    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=True)
    fill_basics(s, p, "Later task")
    fill_scheduling(s, p, clock_in(5400)[0])
    press_ok(s, p)
    task(s, "Later task")
    wait_for(lambda: len(list_rows(p, "BrowseSchedule")) == 2, 10, what="both tasks in the schedule list")
    p.window(procedure="BrowseSchedule", shot=True)
    # The list may show the new row a moment before it moves the selection onto it (a list reads
    # its file again as soon as a write lands, the form's word to select the task comes after).
    try:
        wait_for(lambda: (lambda r: len(r) == 1 and "Later task" in r[0])(selected_rows(p, "BrowseSchedule")), 5,
                 what="")
    except Failure:
        pass  # said below, with the row that is selected
    selected = selected_rows(p, "BrowseSchedule")
    check(len(selected) == 1 and "Later task" in selected[0],
          "the task made from the File menu is the list's selected row, not %s" % selected)
    s.activate(p.window(procedure="BrowseSchedule", shot=False))
    s.key("Return")
    f = form(p, shot=True)
    shown = control(f, "?SCH:Description")["text"].strip()
    check(shown == "Later task", "Enter on the list opens the selected task, not %r" % shown)
    s.key("Escape")
    p.gone(procedure="UpdateSchedule", timeout=5)


def clipboard_capture_note(s):
    """The clipboard history says while capture is off where to switch it on; switched on in the
    options, the note goes."""
    from journeys.records import choose_tab
    p, frame = first_start(s)
    click_box(s, bar_item(frame, "Clipboard"))
    w = p.window(procedure="BrowseClipboard")
    note = control(w, "?CaptureNote")
    check(note["visible"] and "Options" in note["text"] and note.get("fits", True),
          "the clipboard history says capture is off and where to switch it on: %s" % note)
    menu(s, p, frame, "File", "Options...")
    p.window(procedure="Setup")
    w = choose_tab(s, p, "Setup", "?Tab:Clipboard")
    s.click_control(w, "?CLIP:MONITOR")
    wait_for(lambda: control(p.window(procedure="Setup", shot=False), "?CLIP:MONITOR")["checked"], 5,
             what="the check box to be checked")
    s.click_control(p.window(procedure="Setup", shot=False), "?OK")
    p.gone(procedure="Setup")
    wait_for(lambda: not control(p.window(procedure="BrowseClipboard", shot=False), "?CaptureNote")["visible"], 5,
             what="the note to go once capture is on")
    p.window(procedure="BrowseClipboard", shot=True)


RECORD_LISTS = [  # how the list opens (a menu path or a toolbar button), the list's procedure, its file
    (("View", "To Do List"), "BrowseToDoList", "TODO"),
    (("View", "Contacts"), "BrowseContacts", "CONTACT"),
    (("Tools", "Holidays"), "BrowseHolidays", "HOLIDAYS"),
    (("Messages",), "BrowseMessages", "MESSAGES"),
    (("Clipboard",), "BrowseClipboard", "CLIPBOARD"),
]


def record_forms(s):
    """The form behind each record list's New button shows every text whole on every page, and Esc
    closes it without storing anything."""
    from journeys.commands import visual_problems
    p, frame = first_start(s)
    problems = []
    for path, procedure, label in RECORD_LISTS:
        if len(path) == 1:
            click_box(s, bar_item(frame, path[0]))
        else:
            menu(s, p, frame, *path)
        lst = p.window(procedure=procedure)
        held = s.records(label)  # the default holidays are there
        before = {w["winid"] for w in p.windows()}
        s.click_control(lst, "?Insert")
        new = wait_for(lambda: [w for w in p.windows() if w["winid"] not in before], 10,
                       what="the form of %s's New button" % procedure)[0]
        f = p.window(procedure=new["procedure"], title=new["title"])
        for tab in [c for c in f["controls"] if c.get("name", "").startswith("?Tab:") and c.get("visible")]:
            s.click(tab["x"] + tab["w"] // 2, tab["y"] + tab["h"] // 2)
            page = wait_for(lambda: (lambda w: w if control(w, tab["name"]).get("chosen") else None)(
                p.window(procedure=f["procedure"], shot=False)), 5, what="the page %s" % tab["name"])
            s.shoot_window(page)
            problems += ["%s, page %s" % (m, tab["name"]) for m in visual_problems(s, page)]
        s.key("Escape")
        p.gone(procedure=f["procedure"], timeout=5)
        check(s.records(label) == held, "Esc on %s stored nothing: %s" % (f["title"], s.records(label)))
        s.click_control(p.window(procedure=procedure, shot=False), "?Close")
        p.gone(procedure=procedure, timeout=5)
    check(not problems, "the record forms show whole:\n" + "\n".join(problems))


def record_forms_larger_font(s):
    s.env["QT_FONT_DPI"] = "107"  # as the command sweep's larger font
    s.env["QT_ENABLE_HIGHDPI_SCALING"] = "0"
    record_forms(s)


def resized_form_reopens_in_place(s):
    """A form the user made larger reopens where it was and as large, however often it opens."""
    p, frame = first_start(s)
    menu(s, p, frame, "View", "To Do List")
    places = []
    for i in range(3):
        before = {w["winid"] for w in p.windows()}
        s.click_control(p.window(procedure="BrowseToDoList", shot=False), "?Insert")
        new = wait_for(lambda: [w for w in p.windows() if w["winid"] not in before], 10,
                       what="the to-do form")[0]
        f = p.window(procedure=new["procedure"], title=new["title"])
        places.append((f["fx"], f["fy"], f["fw"], f["fh"]))
        if i == 0:  # its bottom right corner dragged out
            x1, y1 = f["fx"] + f["fw"] - 2, f["fy"] + f["fh"] - 2
            s.drag(x1, y1, x1 + 50, y1 + 30)
            wait_for(lambda: p.window(procedure=f["procedure"], shot=False)["fw"] > f["fw"] + 40, 5,
                     what="the form to grow")
        s.key("Escape")
        p.gone(procedure=f["procedure"], timeout=5)
    (x0, y0, w0, h0), later = places[0], places[1:]
    check(all(abs(x - x0) <= 2 and abs(y - y0) <= 2 for x, y, _, _ in later),
          "the form reopens where it was (frame x, y, w, h each time): %s" % places)
    check(all(w >= w0 + 40 and h >= h0 + 20 for _, _, w, h in later),
          "the form reopens as large as the user made it: %s" % places)


def delete_key_asks(s):
    """Del on a list's row shows the record in a form titled for deleting, its Close in focus:
    Esc keeps the record, and so does Enter, which presses the focused Close; Alt+O presses OK and
    deletes it. The same for a to-do and for a task."""
    from journeys.records import add_todo, click_row, row_with
    from journeys.tasks import new_message_task
    p, frame = first_start(s)
    add_todo(s, p, frame, "Buy stamps", 3)
    new_message_task(s, p, frame, "Water plants", "Water them.", clock_in(7200)[0])
    for procedure, label, key, text, form_procedure, title in [
            ("BrowseToDoList", "TODO", "ToDo", "Buy stamps", "UpdateTodo", "Delete To Do Item"),
            ("BrowseSchedule", "SCHEDULE", "Description", "Water plants", "UpdateSchedule", "Delete Task")]:
        held = [r[key].strip() for r in s.records(label)]
        check(text in held, "%s holds %r: %s" % (label, text, held))
        if procedure == "BrowseSchedule":
            show_all_days(s, p)
        for answer, deletes in (("Escape", False), ("Return", False), ("alt+o", True)):
            click_row(s, row_with(p, procedure, text))
            s.key("Delete")
            f = p.window(procedure=form_procedure)
            check(f["title"].startswith(title), "Del on the list shows a form titled %r, not %r" % (title, f["title"]))
            check(focused(f) == ["?Cancel"], "the form's Close is in focus: %s" % focused(f))
            s.key(answer, window=f)
            p.gone(procedure=form_procedure, timeout=5)
            left = [r[key].strip() for r in s.records(label)]
            check((text not in left) if deletes else (left == held),
                  "%s after %s on the delete form: %s" % (label, answer, left))


def tick_general_options(s, p, frame, *boxes):
    """Ticks the boxes `boxes` (control names) on the General tab of Options and saves them."""
    from journeys.records import choose_tab as setup_tab
    menu(s, p, frame, "File", "Options...")
    p.window(procedure="Setup")
    for box in boxes:
        s.click_control(setup_tab(s, p, "Setup", "?Tab:General"), box)
        wait_for(lambda: control(p.window(procedure="Setup", shot=False), box)["checked"], 5,
                 what="the box %s to be checked" % box)
    s.click_control(p.window(procedure="Setup", shot=False), "?OK")
    p.gone(procedure="Setup")


def close_to_tray(s, p, frame):
    """Ticks "Minimize to system tray instead of exiting" in Options and saves it."""
    tick_general_options(s, p, frame, "?GLO:TRAYONCLOSE")


def tray_keeps_program_and_form(s):
    """With "Minimize to system tray instead of exiting" on, closing the frame leaves the program
    in the tray; a double click on the icon brings the frame back. Exit from the tray popup while a
    task form holds typed text asks first; No gives the form back in front, its text whole; Yes ends."""
    from journeys.commands import choose_in_tray
    p, frame = first_start(s)
    close_to_tray(s, p, frame)

    s.key("alt+F4", window=p.window(procedure="Main", shot=False))
    wait_for(lambda: not [w for w in p.windows(procedure="Main")
                          if w["procedure"] == "Main"], 5, what="the frame to hide")
    check(p.running(), "closing the frame leaves the program running")
    icon = wait_for(lambda: [i for i in s.tray_icons() if i["cls"] == "ov98" and s.is_viewable(i["winid"])], 5,
                    what="the icon shown in the tray")[0]
    s.shoot("closed-to-tray", 0)
    s.click(icon["x"] + icon["w"] // 2, icon["y"] + icon["h"] // 2, double=True)
    frame = p.window(procedure="Main")
    # Mapped first, given the keys after: waited for, as the user sees it a moment later.
    frame = wait_for(lambda: [w for w in p.windows(procedure="Main") if w["procedure"] == "Main" and w["active"]],
                     10, what="the double click to bring the frame back as the active window")[0]

    menu(s, p, frame, "File", "New", "Task...")
    f = form(p)
    s.type_into(f, "?SCH:Description", "Half typed")
    choose_in_tray(s, p, "Exit Orvane")
    box = wait_for(lambda: p.windows(cls="QMessageBox"), 5, what="the exit question")[0]
    s.shoot_window(box)
    s.key("Return", window=box)  # No is the default
    f = wait_for(lambda: (lambda f: f if f["active"] else None)(form(p)), 5,
                 what="the task form back as the active window; active: %s" %
                      [w["title"] for w in p.windows() if w["active"]])
    s.shoot("form-back", 0)
    check(control(f, "?SCH:Description")["text"].strip() == "Half typed", "the form keeps the typed text")
    choose_in_tray(s, p, "Exit Orvane")
    box = wait_for(lambda: p.windows(cls="QMessageBox"), 5, what="the exit question")[0]
    s.key("alt+y", window=box)
    check(p.wait_exit(20) == 0, "Yes ends the program")


def refused_date_explained(s):
    """On a German desktop a completion date that is no date (31.02.2026) is answered under the
    field with what is wrong and today, day first, as an example of a date it takes; the form stays
    open with the date selected and stores nothing. Once a real date is typed the note goes with the
    first key and OK stores it."""
    import datetime
    from journeys.records import day_number
    s.env["LANG"] = "de_DE.UTF-8"
    p, frame = first_start(s)
    menu(s, p, frame, "View", "To Do List")
    s.click_control(p.window(procedure="BrowseToDoList"), "?Insert")
    f = p.window(procedure="UpdateTodo")
    s.type_into(f, "?TDO:ToDo", "Dated")
    s.type_into(f, "?TDO:CompletionDate", "31.02.2026")
    s.key("Tab")
    s.click_control(p.window(procedure="UpdateTodo", shot=False), "?OK")
    date = lambda: control(p.window(procedure="UpdateTodo", shot=False), "?TDO:CompletionDate")
    hint = wait_for(lambda: date().get("hint"), 5, what="a note under the refused date")
    s.shoot("refused date explained")
    # The example is today in the field's own picture, the settings' default "31 OCT 59": day first.
    today = datetime.date.today()
    example = "%d %s" % (today.day, today.strftime("%b %y").upper())
    check(hint == "31.02.2026 is not a date: type it as %s" % example,
          "the note names the date and shows today as the field takes it (%r): %r" % (example, hint))
    check(not s.records("TODO"), "nothing is stored while the date is refused: %s" % s.records("TODO"))
    f = p.window(procedure="UpdateTodo", shot=False)
    check(focused(f) == ["?TDO:CompletionDate"], "the refused date keeps the focus: %s" % focused(f))
    # A real date: the note goes with the first key, and OK stores the to-do with it.
    s.type_into(f, "?TDO:CompletionDate", "28.02.2026")
    wait_for(lambda: date().get("hint") is None, 5, what="the note to go once the user types")
    s.key("Tab")
    s.click_control(p.window(procedure="UpdateTodo", shot=False), "?OK")
    p.gone(procedure="UpdateTodo")
    stored = [r for r in s.records("TODO") if r["ToDo"].strip() == "Dated"]
    check(len(stored) == 1 and stored[0]["CompletionDate"] == str(day_number(datetime.date(2026, 2, 28))),
          "the to-do is stored with 28 February 2026: %s" % stored)


def refused_number_explained(s):
    """A number with something more than a number in it ("12abc", "1,5") is refused under its
    entry as a date is, and nothing is stored meanwhile: the to-do's priority, and the size of the
    event log in the options' spin box. A plain number is then taken."""
    p, frame = first_start(s)
    menu(s, p, frame, "View", "To Do List")
    s.click_control(p.window(procedure="BrowseToDoList"), "?Insert")
    f = p.window(procedure="UpdateTodo")
    s.type_into(f, "?TDO:ToDo", "Ranked")
    s.type_into(f, "?TDO:Priority", "12abc")
    s.key("Tab")
    s.click_control(p.window(procedure="UpdateTodo", shot=False), "?OK")
    priority = lambda: control(p.window(procedure="UpdateTodo", shot=False), "?TDO:Priority")
    hint = wait_for(lambda: priority().get("hint"), 5, what="a note under the refused priority")
    s.shoot("refused priority explained")
    check(hint == "12abc is not a whole number: type it as 12", "the note names what was typed: %r" % hint)
    check(not s.records("TODO"), "nothing is stored while the priority is refused: %s" % s.records("TODO"))
    s.type_into(p.window(procedure="UpdateTodo", shot=False), "?TDO:Priority", "3")
    wait_for(lambda: priority().get("hint") is None, 5, what="the note to go once the user types")
    s.key("Tab")
    s.click_control(p.window(procedure="UpdateTodo", shot=False), "?OK")
    p.gone(procedure="UpdateTodo")
    stored = [r for r in s.records("TODO") if r["ToDo"].strip() == "Ranked"]
    check(len(stored) == 1 and stored[0]["Priority"] == "3", "the to-do is stored with priority 3: %s" % stored)

    from journeys.records import choose_tab as setup_tab
    menu(s, p, frame, "File", "Options...")
    p.window(procedure="Setup")
    w = setup_tab(s, p, "Setup", "?Tab:History")
    if not control(w, "?LOG:ACTIVE")["checked"]:
        s.click_control(w, "?LOG:ACTIVE")
        wait_for(lambda: control(p.window(procedure="Setup", shot=False), "?LOG:MAXSIZE")["enabled"], 5,
                 what="the log size to be offered")
    s.type_into(p.window(procedure="Setup", shot=False), "?LOG:MAXSIZE", "1,5")
    s.key("Tab")
    size = lambda: control(p.window(procedure="Setup", shot=False), "?LOG:MAXSIZE")
    hint = wait_for(lambda: size().get("hint"), 5, what="a note under the refused log size")
    s.shoot("refused log size explained")
    check(hint == "1,5 is not a whole number: type it as 1,234", "the note names what was typed: %r" % hint)
    s.key("Escape", window=p.window(procedure="Setup", shot=False))
    p.gone(procedure="Setup")


def birthday_date_explained(s):
    """On a German desktop, File > New > Birthdays and Anniversaries: a birthdate typed as a US
    date (02/29/1961, no date day first either) and Next keep the wizard on its first page with a
    note under the date saying what is wrong; a date it reads (14.03.1960) and Next go on to the
    details, which name the celebrant."""
    s.env["LANG"] = "de_DE.UTF-8"
    p, frame = first_start(s)
    menu(s, p, frame, "File", "New", "Birthdays and Anniversaries...")
    w = p.window(procedure="Wizard:NewBirthdays")
    s.type_into(w, "?Who", "Ann Smith")
    s.type_into(p.window(procedure="Wizard:NewBirthdays", shot=False), "?Date", "02/29/1961")
    s.click_control(p.window(procedure="Wizard:NewBirthdays", shot=False), "?Next")
    date = lambda: control(p.window(procedure="Wizard:NewBirthdays", shot=False), "?Date")
    hint = wait_for(lambda: date().get("hint"), 5, what="a note under the date the wizard cannot read")
    s.shoot("birthday date refused")
    check(hint.startswith("02/29/1961 is not a date: type it as "), "the note names the date: %r" % hint)
    f = p.window(procedure="Wizard:NewBirthdays", shot=False)
    check(chosen_tab(f) == ["?Tab:Birthdate"], "the wizard stays on its first page: %s" % chosen_tab(f))
    check(focused(f) == ["?Date"], "the refused date has the focus: %s" % focused(f))
    s.type_into(f, "?Date", "14.03.1960")
    wait_for(lambda: date().get("hint") is None, 5, what="the note to go once the user types")
    s.click_control(p.window(procedure="Wizard:NewBirthdays", shot=False), "?Next")
    f = wait_for(lambda: (lambda x: x if chosen_tab(x) == ["?Tab:Details"] else None)(
        p.window(procedure="Wizard:NewBirthdays", shot=False)), 5, what="the wizard's details page")
    check(control(f, "?SCH:Description")["text"].strip() == "Birthday: Ann Smith",
          "the details name the celebrant: %r" % control(f, "?SCH:Description")["text"])
    s.click_control(f, "?Cancel")
    p.gone(procedure="Wizard:NewBirthdays")


def tab_to(s, p, procedure, name, most=40):
    """Presses Tab until the control `name` of the window holds the focus; returns the window."""
    for _ in range(most):
        f = p.window(procedure=procedure, shot=False)
        if focused(f) == [name]:
            return f
        s.key("Tab")
        wait_for(lambda: focused(p.window(procedure=procedure, shot=False)) != focused(f), 5,
                 what="the focus to move on from %s" % focused(f))
    raise Failure("Tab never reached %s" % name)


def enter_on_delete_form(s):
    """Enter presses the button that has the focus, elsewhere the default one. Delete To Do Item
    opens with the focus on Close: Enter closes it and the to-do stays. A new to-do typed in full
    with the focus moved to Cancel by Tab: Enter closes the form and stores nothing. Typed again,
    Enter in its text presses OK, the default, and stores it."""
    from journeys.records import add_todo, click_row, row_with
    p, frame = first_start(s)
    add_todo(s, p, frame, "Water plants", 2)
    click_row(s, row_with(p, "BrowseToDoList", "Water plants"))
    s.click_control(p.window(procedure="BrowseToDoList", shot=False), "?Delete")
    f = p.window(procedure="UpdateTodo")
    check(focused(f) == ["?Cancel"], "the delete form opens with the focus on Close: %s" % focused(f))
    s.key("Return", window=f)
    p.gone(procedure="UpdateTodo", timeout=5)
    check([r["ToDo"].strip() for r in s.records("TODO")] == ["Water plants"],
          "Enter on Close kept the to-do: %s" % s.records("TODO"))

    s.click_control(p.window(procedure="BrowseToDoList", shot=False), "?Insert")
    f = p.window(procedure="UpdateTodo")
    s.type_into(f, "?TDO:ToDo", "Call the plumber")
    f = tab_to(s, p, "UpdateTodo", "?Cancel")
    s.shoot("the new to-do's Cancel has the focus", 0)
    s.key("Return", window=f)
    p.gone(procedure="UpdateTodo", timeout=5)
    check([r["ToDo"].strip() for r in s.records("TODO")] == ["Water plants"],
          "Enter on Cancel stored nothing: %s" % [r["ToDo"] for r in s.records("TODO")])

    s.click_control(p.window(procedure="BrowseToDoList", shot=False), "?Insert")
    f = p.window(procedure="UpdateTodo")
    s.type_into(f, "?TDO:ToDo", "Call the plumber")
    s.key("Return", window=p.window(procedure="UpdateTodo", shot=False))
    p.gone(procedure="UpdateTodo", timeout=5)
    check(sorted(r["ToDo"].strip() for r in s.records("TODO")) == ["Call the plumber", "Water plants"],
          "Enter in the text pressed OK: %s" % [r["ToDo"] for r in s.records("TODO")])


def alt_o_on_delete_form(s):
    """The delete form of a to-do has "&OK" and "Cl&ose": Alt+O, the letter both show, presses OK,
    the default button, as Enter does; the to-do is deleted and the form closes."""
    from journeys.records import add_todo, click_row, row_with
    p, frame = first_start(s)
    add_todo(s, p, frame, "Water plants", 2)
    click_row(s, row_with(p, "BrowseToDoList", "Water plants"))
    s.click_control(p.window(procedure="BrowseToDoList", shot=False), "?Delete")
    f = p.window(procedure="UpdateTodo")
    check([control(f, n)["text"] for n in ("?OK", "?Cancel")] == ["&OK", "Cl&ose"],
          "the delete form shows OK and Close, both with the letter O")
    s.key("alt+o", window=f)
    p.gone(procedure="UpdateTodo", timeout=5)
    check(not s.records("TODO"), "Alt+O deleted the to-do: %s" % s.records("TODO"))
