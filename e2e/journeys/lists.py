"""Lists and the windows around them, as a user meets them: the event log's long lines, the script
queue's selection, a window maximised at the last start, Return that ends a cell's edit in a
form's list, the frame toolbar at its own width."""

import time

from harness import check, control, wait_for
from journeys.common import FRAME, exit_program, first_start, menu, start_again
from journeys.records import choose_tab, click_row, one, row_with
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
    w = choose_tab(s, p, "Setup", "?Tab:StartUp")
    if not control(w, "?START:TODO")["checked"]:
        s.click_control(w, "?START:TODO")
        wait_for(lambda: control(p.window(procedure="Setup", shot=False), "?START:TODO")["checked"], 5,
                 what="Show To Do List at start up to be checked")
    s.click_control(p.window(procedure="Setup", shot=False), "?OK")
    p.gone(procedure="Setup")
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
