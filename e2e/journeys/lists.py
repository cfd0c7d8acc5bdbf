"""Lists and the windows around them, as a user meets them: the event log's long lines, the script
queue's selection, a window maximised at the last start, Return that ends a cell's edit in a
form's list, the frame toolbar at its own width."""

import time

from harness import check, control, wait_for
from journeys.common import FRAME, exit_program, first_start, menu, start_again
from journeys.records import choose_tab, click_row, one, row_with
from journeys.steps import option_on, send_stored_message
from journeys.window_sizes import fills_area, inside


def long_log_lines(s):
    """A log whose lines are longer than the viewer's usual 255 characters and than its first
    line (another program's, or an older version's) shows every line whole: the text is read to
    its end and the list scrolls across to the end of the longest line."""
    import os
    p, frame = first_start(s)
    longest = "Script:  Run Program" + " long" * 60 + " END"
    with open(os.path.join(s.data, "OV_EVENT.LOG"), "w", encoding="utf-8") as f:
        f.write("15 DEC 26   07:37     Short first line\n")
        f.write("15 DEC 26   07:37     " + longest + "\n")
        f.write("15 DEC 26   07:38     Geplante Aufgabe prüfen " + "x" * 150 + " FIN\n")
    menu(s, p, frame, "View", "Event Log")
    s.key("Return", window=p.window(title="Select LOG file"))
    p.gone(title="Select LOG file")
    time.sleep(0.5)
    listed = control(p.window(procedure="ViewAscii:Log"), "?List")
    cells = [r["cells"][0] for r in listed["rows"]]
    check(cells[1].endswith(" END") and cells[2].endswith(" FIN"), "the long lines are read whole: %s" %
          [c[-12:] for c in cells])
    # Each row is as wide as the longest line, whatever row the list measured: a character of
    # its font is wider than 0.4 of a row's height.
    need = int(0.4 * listed["rows"][0]["h"] * len(cells[1]))
    check(all(r["w"] >= need for r in listed["rows"]), "the rows are at least %d pixels wide to hold the longest "
          "line: %s" % (need, [r["w"] for r in listed["rows"]]))
    y = listed["y"] + listed["h"] - 7
    s.drag(listed["x"] + 30, y, listed["x"] + listed["w"] + 200, y)  # the scroll bar to its right end
    time.sleep(0.5)
    s.shoot_window(p.window(procedure="ViewAscii:Log", shot=False))
    exit_program(s, p)


def script_queue_selected(s):
    """View > Script Queue while a script runs: the first waiting step is selected and shown as the
    window opens, and when the tick takes that step the next one is; so on a second opening."""
    from journeys.program_task import item_ok, new_program_task, new_script_item
    from journeys.tasks import choose_tab as task_tab, clock_in, fill_scheduling, press_ok, show_all_days
    from journeys.working_icon import RUNNING, frame_state
    p, frame = first_start(s)
    new_program_task(s, p, frame, "Two waits", shot=False)
    task_tab(s, p, "?Tab:Script")
    s.type_into(new_script_item(s, p, "Wait"), "?SCR:SecondsToWait", "4")
    s.key("Tab")
    item_ok(s, p)
    s.type_into(new_script_item(s, p, "Wait"), "?SCR:SecondsToWait", "0")
    s.type_into(p.window(procedure="UpdateScripting", shot=False), "?SCR:WaitForWindow", "No Such Window 4711")
    s.key("Tab")
    item_ok(s, p)
    fill_scheduling(s, p, clock_in(3600)[0])
    press_ok(s, p)
    show_all_days(s, p)
    click_row(s, row_with(p, "BrowseSchedule", "Two waits"))
    s.click_control(p.window(procedure="BrowseSchedule", shot=False), "?Execute")
    wait_for(lambda: RUNNING.match(frame_state(p)[0]), 10, what="the script to run")

    def chosen():
        w = p.window(procedure="ViewQueue:Script", shot=False)
        rows = [r for r in control(w, "?List")["rows"] if r["selected"]]
        return (rows[0]["cells"][1], control(w, "?DetailsText")["text"].split("\r\n")[3]) if rows else None
    menu(s, p, p.window(procedure=FRAME, shot=False), "View", "Script Queue")
    p.window(procedure="ViewQueue:Script")
    check(chosen() in (("1", "4 seconds"), ("2", "No Such Window 4711")),
          "the first waiting step is selected and shown as the window opens: %s" % (chosen(),))
    wait_for(lambda: chosen() == ("2", "No Such Window 4711"), 15,
             what="the next step selected and shown once the tick took the first (%s)" % (chosen(),))
    s.shoot_window(p.window(procedure="ViewQueue:Script", shot=False))
    s.click_control(p.window(procedure="ViewQueue:Script", shot=False), "?Close")
    p.gone(procedure="ViewQueue:Script")
    menu(s, p, p.window(procedure=FRAME, shot=False), "View", "Script Queue")
    p.window(procedure="ViewQueue:Script")
    check(chosen() == ("2", "No Such Window 4711"), "opened again, the waiting step is selected: %s" % (chosen(),))
    s.click_control(p.window(procedure="ViewQueue:Script", shot=False), "?Close")
    p.gone(procedure="ViewQueue:Script")
    s.click_control(p.window(procedure=FRAME, shot=False), "?TbStopScripts")
    exit_program(s, p)


def maximised_then_todo(s):
    """With the To Do list shown at start up, Scheduled Tasks maximised and then the To Do list
    opened by hand (it opens maximised with it, in front), the next start shows Scheduled Tasks
    maximised and laid out for that size, as when it was maximised by hand; the To Do list behind
    it, maximised again once Scheduled Tasks is closed, is laid out as the first time."""
    def filling(p, procedure, timeout):
        """The child once it fills the frame's area and has settled."""
        wait_for(lambda: fills_area(p.window(procedure=procedure, shot=False)), timeout,
                 what="%s to fill the frame's area" % procedure)
        time.sleep(0.5)
        return p.window(procedure=procedure)

    def close_gaps(w):
        return inside(w, control(w, "?Close"))[2:]

    p, frame = first_start(s)
    menu(s, p, frame, "File", "Options...")
    p.window(procedure="Setup")
    option_on(s, p, "?Tab:StartUp", "?START:TODO", "Show To Do List at start up to be checked")
    tasks = p.window(procedure="BrowseSchedule")
    s.click(tasks["fx"] + tasks["fw"] - 34, tasks["fy"] + 11)  # its maximise button
    gaps = close_gaps(filling(p, "BrowseSchedule", 5))
    menu(s, p, p.window(procedure=FRAME, shot=False), "View", "To Do List")
    todo_gaps = close_gaps(filling(p, "BrowseToDoList", 5))
    exit_program(s, p)

    p, frame = start_again(s)
    p.window(procedure="BrowseToDoList", shot=False)
    time.sleep(1.5)  # both start-up windows placed
    s.shoot("restarted")
    again = filling(p, "BrowseSchedule", 10)
    now = close_gaps(again)
    check(all(abs(a - b) <= 2 for a, b in zip(gaps, now)),
          "Scheduled Tasks reopened maximised is laid out for that size: Close's gaps to the edges %s, "
          "maximised by hand %s" % (now, gaps))
    # Closed, it leaves the To Do list in front (the area gave it back its own size as Scheduled
    # Tasks came in front of it); maximised by hand, it is laid out as the first time.
    s.click_control(again, "?Close")
    p.gone(procedure="BrowseSchedule")
    todo = p.window(procedure="BrowseToDoList")
    s.click(todo["fx"] + todo["fw"] - 34, todo["fy"] + 11)  # its maximise button
    now = close_gaps(filling(p, "BrowseToDoList", 10))
    check(all(abs(a - b) <= 2 for a, b in zip(todo_gaps, now)),
          "the To Do list maximised again is laid out for that size: Close's gaps to the edges %s, "
          "the first time %s" % (now, todo_gaps))
    exit_program(s, p)


def contact_detail_return(s):
    """A changed Company is not stored by a Return that ends the edit of a contact's detail:
    Return ends the cell's edit (the detail is written, as details are) and the form stays open;
    Cancel then leaves the contact as it was."""
    p, frame = first_start(s)
    menu(s, p, frame, "View", "Contacts")
    browse = p.window(procedure="BrowseContacts")
    s.click_control(browse, "?Insert")
    form = p.window(procedure="UpdateContacts")
    s.type_into(form, "?C_:LastName", "Lindqvist")
    s.type_into(form, "?C_:Company", "Acme")
    s.key("Tab")
    s.click_control(p.window(procedure="UpdateContacts", shot=False), "?OK")
    p.gone(procedure="UpdateContacts")
    one(s, "CONTACT", "LastName", "Lindqvist")

    click_row(s, row_with(p, "BrowseContacts", "Lindqvist"))
    s.click_control(p.window(procedure="BrowseContacts", shot=False), "?Change")
    form = p.window(procedure="UpdateContacts")
    s.type_into(form, "?C_:Company", "Globex")
    choose_tab(s, p, "UpdateContacts", "?Tab:Details")
    s.click_control(p.window(procedure="UpdateContacts", shot=False), "?Insert")
    editor = wait_for(lambda: [c for c in p.window(procedure="UpdateContacts", shot=False)["controls"]
                               if c.get("name", "").startswith("?EIP:") and c.get("visible")], 10,
                      what="the cell editor over the new detail row")[0]
    s.type("Birthday")
    s.key("Tab")
    s.type("3 March")
    s.key("Return")
    time.sleep(1.5)  # where the form would close and store, it has had the time to
    form = p.window(procedure="UpdateContacts")
    check(not [c for c in form["controls"] if c.get("name", "").startswith("?EIP:") and c.get("visible")],
          "Return ended the cell's edit (the editor %s is gone)" % editor["name"])
    check(one(s, "CONTACT", "LastName", "Lindqvist")["Company"] == "Acme",
          "the contact is not stored by the Return that ended the detail's edit")
    details = [r for r in s.records("CONTACTDETAILS") if r["DataLabel"] == "Birthday"]
    check(len(details) == 1 and details[0]["DataValue"] == "3 March", "the detail is written as its edit ends: %s" % details)
    s.click_control(form, "?Cancel")
    p.gone(procedure="UpdateContacts")
    check(one(s, "CONTACT", "LastName", "Lindqvist")["Company"] == "Acme", "Cancel leaves the company as it was")
    exit_program(s, p)


def toolbar_at_default_width(s):
    """At the frame's own width, with the contact categories' window taking the frame's browse
    buttons, every command of the toolbar shows: none hides behind the bar's extension mark. The
    launchers keep their captions as their names and tips."""
    p, frame = first_start(s)
    p.window(procedure="BrowseSchedule", shot=False)
    menu(s, p, p.window(procedure=FRAME, shot=False), "Tools", "Contact Categories")
    p.window(procedure="BrowseContactCategories2Pane")
    wait_for(lambda: control(p.window(procedure=FRAME, shot=False), "?TbInsert")["visible"], 10,
             what="the frame's browse buttons to show")
    time.sleep(0.5)
    frame = p.window(procedure=FRAME)
    s.shoot_window(frame)
    names = ["?TbStopScripts", "?TbProgramWizard", "?TbMessageWizard", "?TbScriptWizard", "?TbEmailWizard",
             "?TbHotKey", "?TbSchedule", "?TbToDo", "?TbContacts", "?TbClipboard", "?TbMessages", "?TbHotKeys",
             "?TbOptions", "?TbInsert", "?TbChange", "?TbDelete", "?TbSelect", "?TbTop", "?TbPageUp", "?TbUp",
             "?TbDown", "?TbPageDown", "?TbBottom"]
    hidden = [n for n in names if not control(frame, n)["visible"]]
    check(not hidden, "at the frame's width %d the toolbar hides %s" % (frame["fw"], hidden))
    right = max(control(frame, n)["x"] + control(frame, n)["w"] for n in names)
    check(right <= frame["x"] + frame["w"], "the toolbar's buttons end inside the frame: %d > %d" %
          (right, frame["x"] + frame["w"]))
    bar = [b for b in frame["bars"] if b.get("kind") == "QToolButton"]
    check(any(b["text"] == "Messages" for b in bar), "the launchers keep their captions as names: %s" %
          [b["text"] for b in bar])
    s.click_control(p.window(procedure="BrowseContactCategories2Pane", shot=False), "?Close")
    p.gone(procedure="BrowseContactCategories2Pane")
    frame = wait_for(lambda: (lambda f: f if not control(f, "?TbInsert")["visible"] else None)(
        p.window(procedure=FRAME, shot=False)), 10, what="the browse buttons to go")
    shown = [b for b in frame["bars"] if b.get("kind") == "QToolButton" and b["text"] == "Messages"]
    check(shown and shown[0].get("captionShown"), "with the room back the launchers show their captions: %s" % shown)
    exit_program(s, p)


def script_queue_details(s):
    """With the scheduler off, a message queued for sending (View > Messages, Send E-mail) is looked
    at in View > Script Queue: "&Details" shows its message read-only, its "Send Now" greyed (a click
    on it sends nothing and leaves the view open); Cancel, and then OK, close it without a box and
    leave no hidden window behind. The viewer goes on (its clock, its Details
    again) with the step still waiting, and Close closes it. The event log holds no error."""
    import os
    from journeys.companion_keys import answer_box

    p, frame = first_start(s, None, "/I")
    # The event log switched on; Options says first that the scheduler is off.
    menu(s, p, frame, "File", "Options...")
    answer_box(s, p, "inactivated")
    option_on(s, p, "?Tab:History", "?LOG:ACTIVE", "logging to be turned on")
    send_stored_message(s, p, frame)
    answer_box(s, p, "queued for delivery")
    s.click_control(p.window(procedure="BrowseMessages", shot=False), "?Close")
    p.gone(procedure="BrowseMessages")

    def viewer():
        return p.window(procedure="ViewQueue:Script", shot=False)

    def waiting():
        return [r["cells"][2] for r in control(viewer(), "?List").get("rows", [])]
    menu(s, p, p.window(procedure=FRAME, shot=False), "View", "Script Queue")
    p.window(procedure="ViewQueue:Script")
    check(waiting() == ["Send Email"], "the queued message waits: %s" % waiting())
    for button in ("?Cancel", "?OK"):
        s.click_control(viewer(), "?Details")
        message = p.window(procedure="UpdateMessages")
        check(message["title"] == "View E-mail Message", "the message is shown read-only: %r" % message["title"])
        check(not control(message, "?SendNow")["enabled"], "Send Now is greyed in a view")
        if button == "?Cancel":
            # Its letter and a click on it, as a user tries a greyed button: nothing is sent (a box
            # would say so, and stand in the way of Cancel).
            s.key("alt+d", window=message)
            send_now = control(p.window(procedure="UpdateMessages", shot=False), "?SendNow")
            s.click(send_now["x"] + send_now["w"] // 2, send_now["y"] + send_now["h"] // 2)
            check(p.window(procedure="UpdateMessages", shot=False)["title"] == "View E-mail Message",
                  "the greyed Send Now leaves the view as it was")
        s.click_control(message, button)
        p.gone(procedure="UpdateMessages")
        wait_for(lambda: not [w for w in p.windows(visible_only=False) if w["procedure"] == "UpdateScripting"], 5,
                 what="no item form left open, hidden or not, after %s" % button)
        boxes = [w["title"] for w in p.windows() if w["class"] == "QMessageBox"]
        check(not boxes, "no box after %s: %s" % (button, boxes))
        before = control(viewer(), "?CurrentTime")["text"]
        wait_for(lambda: control(viewer(), "?CurrentTime")["text"] != before, 5,
                 what="the viewer's clock to go on after %s (%r)" % (button, before))
        check(waiting() == ["Send Email"], "the step still waits after %s: %s" % (button, waiting()))
    s.shoot_window(viewer())
    s.click_control(viewer(), "?Close")
    p.gone(procedure="ViewQueue:Script")
    # With the scheduler off nothing else writes to the log: a line there would be an error's.
    log = os.path.join(s.data, "OV_EVENT.LOG")
    lines = open(log, errors="replace").read().splitlines() if os.path.exists(log) else []
    check(not lines, "nothing in the event log: %s" % lines)
    exit_program(s, p)


def maximised_list_fills(s):
    """Forty to-dos, the To Do list at its own size showing some of them: maximised by its button,
    it shows at once as many as its new height holds, without the wheel turned or a key pressed
    (it kept the rows of its old height until then)."""
    import os
    import subprocess
    p, frame = first_start(s)
    exit_program(s, p, frame)
    subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "todos", "40"], check=True)
    p, frame = start_again(s)
    menu(s, p, p.window(procedure=FRAME, shot=False), "View", "To Do List")

    def listed():
        return [c for c in p.window(procedure="BrowseToDoList", shot=False)["controls"] if c.get("rows")]
    todo = p.window(procedure="BrowseToDoList")
    wait_for(lambda: listed() or None, 10, what="the to-dos to be listed")
    before = listed()[0]
    shown = len(before["rows"])
    check(0 < shown < 40, "the list at its own size shows some of the forty to-dos: %d" % shown)
    s.click(todo["fx"] + todo["fw"] - 34, todo["fy"] + 11)  # its maximise button
    wait_for(lambda: fills_area(p.window(procedure="BrowseToDoList", shot=False)), 5,
             what="the To Do list to fill the frame's area")
    # The rows its new height holds, by the height one row took before (header and all).
    grown = wait_for(lambda: (lambda c: c if c and c[0]["h"] > before["h"] + 40 else None)(listed()), 5,
                     what="the list to grow with its window")[0]
    holds = min(40, (grown["h"] * shown) // before["h"])
    wait_for(lambda: len(listed()[0]["rows"]) >= holds, 3,
             what="the maximised list to show the %d to-dos it holds: %d shown (%d before)" %
             (holds, len(listed()[0]["rows"]), shown))
    s.shoot("maximised-list-filled")


def sort_kept_at_reopening(s):
    """The schedule list set to open on "All by Date" (Options, Start Up): sorted by Description
    with two clicks on its header (the second the other way round), closed and opened again, it
    lists the tasks in that order with the header's mark; the "Selected" tab chosen then lists
    them in its own order, by date, without the mark."""
    import os
    import subprocess
    from journeys.tasks import LIST

    p, frame = first_start(s)
    menu(s, p, frame, "File", "Options...")
    p.window(procedure="Setup")
    option_on(s, p, "?Tab:StartUp", "?START:ALLDAYS", "Show full schedule initially to be checked")
    exit_program(s, p, frame)
    # Twelve tasks due on the days from tomorrow, "Filled task number 1" first: by their names
    # 10, 11 and 12 come before 2.
    subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "tasks", "12"], check=True)
    by_date = ["Filled task number %d" % n for n in range(1, 13)]
    by_name_down = sorted(by_date, reverse=True)
    p, frame = start_again(s)

    def browse():
        w = p.window(procedure=LIST, shot=False)
        return next(c for c in w["controls"] if "header_cells" in c and
                    "Description" in [h.strip().lstrip("<>") for h in c["headers"]])

    def description_header():
        b = browse()
        return [h.strip() for h in b["headers"]][[h.strip().lstrip("<>") for h in b["headers"]].index("Description")]

    def listed():
        b = browse()
        at = [h.strip().lstrip("<>") for h in b["headers"]].index("Description")
        return [r["cells"][at].strip() for r in b.get("rows", []) if r["cells"][at].startswith("Filled task")]

    def shows(want):
        """The rows in sight follow one another in `want` (the list holds more than it shows, and
        keeps the selected row in sight)."""
        rows = listed()
        at = want.index(rows[0]) if rows and rows[0] in want else -1
        return len(rows) >= 4 and at >= 0 and rows == want[at:at + len(rows)]

    def opened_on_all_days():
        w = p.window(procedure=LIST, shot=False)
        return control(w, "?Tab:All").get("chosen")

    wait_for(lambda: shows(by_date), 10, what="the list on All by Date by date: %s" % listed())
    check(opened_on_all_days(), "the list opens on All by Date")
    for want, mark in ((sorted(by_date), ">"), (by_name_down, "<")):
        b = browse()
        cell = b["header_cells"][[h.strip().lstrip("<>") for h in b["headers"]].index("Description")]
        s.click(cell["x"] + cell["w"] // 2, cell["y"] + cell["h"] // 2)
        wait_for(lambda: shows(want) and description_header().startswith(mark), 10,
                 what="the list by description %s: %s, %r" % (mark, listed(), description_header()))
    p.window(procedure=LIST)  # a picture of the sorted list
    s.click_control(p.window(procedure=LIST, shot=False), "?Close")
    p.gone(procedure=LIST)

    menu(s, p, frame, "View", "Schedule")
    wait_for(lambda: shows(by_name_down), 10,
             what="the list opened again in the order it was closed in: %s" % listed())
    check(description_header() == "<Description", "the header marks the sort: %r" % description_header())
    check(opened_on_all_days(), "the list opens on All by Date again")
    p.window(procedure=LIST)  # a picture of the list as it opened
    tab = control(p.window(procedure=LIST, shot=False), "?Tab:Selected")
    s.click(tab["x"] + tab["w"] // 2, tab["y"] + tab["h"] // 2)
    wait_for(lambda: shows(by_date) and description_header() == "Description", 10,
             what="the Selected tab's own order, by date: %s, %r" % (listed(), description_header()))
    exit_program(s, p, frame)
