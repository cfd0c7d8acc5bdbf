"""What the task form takes from other windows and asks of the user: a script template chosen in
front of the form and copied into the task with its question, a to-do handed over by the to-do
list, and a time the user emptied."""

import datetime
import os
import subprocess

from harness import check, control, wait_for
from journeys.common import first_start, menu
from journeys.records import click_row, day_number, row_with
from journeys.tasks import FORM, choose_tab, fill_basics, fill_message, form

TEMPLATES = "BrowseScriptTemplates"
QUESTION = "TemplateTokenAskText"


def xid(w):
    return int(str(w["winid"]), 0)


def in_front(s, w, what):
    """`w` is the window the user sees above every other."""
    wait_for(lambda: s.top_window() == xid(w), 5,
             what="%s to be in front: the screen stacks %s, it is %s" % (what, s.program_windows_stacked(), xid(w)))


def script_rows(p):
    return [r["cells"] for r in control(form(p), "?ST:Browse:1").get("rows", [])]


def template_from_task_form(s):
    """New task, Script page, "&Template": the template list opens in front of the form, which waits
    for it. Cl&ose leaves the script as it was; "&Select" asks the template's one question in front
    and copies both its items with the answer; OK stores them with the task."""
    p, frame = first_start(s)
    done = subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "templates", "1"], env=s.env,
                          capture_output=True)
    check(done.returncode == 0, "e2e_fill: %s" % done.stderr.decode(errors="replace"))
    menu(s, p, frame, "File", "New", "Task...")
    f = choose_tab(s, p, "?Tab:Basics")
    s.click_control(f, "?SCH:TaskType:Both")  # a program and a message, with a script
    s.type_into(form(p), "?SCH:Description", "Greet the visitor")
    s.key("Tab")
    fill_message(s, p, "Someone is at the door.")
    f = choose_tab(s, p, "?Tab:Script")
    check(script_rows(p) == [], "a new task has no script items: %s" % script_rows(p))

    s.click_control(f, "?Template")
    lst = p.window(procedure=TEMPLATES)
    check(not lst["mdi"], "the list asked to select is a window of its own, not one inside the frame")
    in_front(s, lst, "the template list")
    s.shoot("template list over the task form", 0)
    check(control(lst, "?Select")["visible"], "the list asked to select offers Select")
    s.click_control(lst, "?Close")
    p.gone(procedure=TEMPLATES, timeout=5)
    check(script_rows(p) == [], "Close on the template list adds nothing: %s" % script_rows(p))

    s.click_control(form(p), "?Template")
    lst = p.window(procedure=TEMPLATES)
    in_front(s, lst, "the template list, opened again")
    click_row(s, row_with(p, TEMPLATES, "Filled template 1"))
    s.click_control(p.window(procedure=TEMPLATES, shot=False), "?Select")
    question = p.window(procedure=QUESTION)
    in_front(s, question, "the template's question")
    check("Name:" in [c.get("text") for c in question["controls"]],
          "the question names its prompt: %s" % [c.get("text") for c in question["controls"]])
    s.type("Ann")
    s.key("Return")
    p.gone(procedure=QUESTION, timeout=5)
    p.gone(procedure=TEMPLATES, timeout=5)
    rows = wait_for(lambda: script_rows(p) if len(script_rows(p)) == 2 else None, 10,
                    what="the template's two items on the Script page")
    s.shoot("template copied into the script", 0)
    check(any("Hello Ann" in c for c in rows[0]) and any("Bye Ann" in c for c in rows[1]),
          "the items took the answer, asked once: %s" % rows)

    s.click_control(form(p), "?OK")
    p.gone(procedure=FORM, timeout=10)
    task = [r for r in s.records("SCHEDULE") if r["Description"].strip() == "Greet the visitor"]
    check(len(task) == 1, "the task is stored once: %s" % [r["Description"] for r in s.records("SCHEDULE")])
    items = sorted((int(r["Sequence"]), r["Keystrokes"].strip()) for r in s.records("SCRIPTING")
                   if r["ID"] == task[0]["ID"])
    check(items == [(1, "Hello Ann"), (2, "Bye Ann")], "the task's stored items: %s" % items)


TODO_TEXT = "Call the plumber about the dripping kitchen tap"
TRANSFER_BOX = "Transfer to Schedule"


def transfer_todo(s, p, text):
    """"Transfer to Schedule" from the popup of the to-do list's row that holds `text`; the box
    that asks first, when the to-do is longer than a task holds (else None: the form opens)."""
    row = row_with(p, "BrowseToDoList", text)
    click_row(s, row)
    s.click(row["x"] + row["w"] // 2, row["y"] + row["h"] // 2, button=3)
    popup = wait_for(lambda: (p.windows(cls="QMenu") or [None])[-1], 5, what="the popup")
    item = control(popup, "Transfer to Schedule")
    s.click(item["x"] + item["w"] // 2, item["y"] + item["h"] // 2)
    def asked_or_opened():
        boxes = [w for w in p.windows(cls="QMessageBox", title=TRANSFER_BOX)
                 if w["class"] == "QMessageBox" and w["title"] == TRANSFER_BOX]
        if boxes:
            return boxes[0]
        return "form" if [w for w in p.windows(procedure=FORM) if w["procedure"] == FORM] else None
    seen = wait_for(asked_or_opened, 10, what="the task form or a box asking first")
    return None if seen == "form" else seen


def box_text(box):
    return "\n".join(c.get("text", "") for c in box.get("controls", []))


def press_in_box(s, p, box, caption):
    """A click on the box's button `caption` (in English or German), and the box gone."""
    names = {"Yes": ("Yes", "Ja"), "No": ("No", "Nein")}.get(caption, (caption,))
    button = [c for c in box.get("controls", []) if c.get("text", "").replace("&", "") in names]
    check(button, "the box has a %s button: %s" % (caption, [c.get("text") for c in box.get("controls", [])]))
    s.shoot_window(box)
    # Where X shows the box: the toolkit may still hold the place it had before it was framed.
    seen = s.with_x_geometry(box)
    s.click(seen.get("vx", box["x"]) + button[0]["x"] - box["x"] + button[0]["w"] // 2,
            seen.get("vy", box["y"]) + button[0]["y"] - box["y"] + button[0]["h"] // 2)
    wait_for(lambda: not [w for w in p.windows() if w["winid"] == box["winid"]], 5, what="the box to close")


def todo_to_schedule(s):
    """A to-do with notes, "Transfer to Schedule" from the list's popup: the message wizard opens
    holding the to-do's text, its notes with its priority, its category and tomorrow's date (the
    Monday after, when tomorrow is a weekend day the weekday schedule skips), and stores them."""
    p, frame = first_start(s)
    menu(s, p, frame, "View", "To Do List")
    todos = p.window(procedure="BrowseToDoList")
    s.click_control(todos, "?Insert")
    todo = p.window(procedure="UpdateTodo")
    s.type_into(todo, "?TDO:ToDo", TODO_TEXT)
    s.type_into(todo, "?TDO:Priority", "3")
    s.key("Tab")
    tab = control(p.window(procedure="UpdateTodo", shot=False), "?Tab:Notes")
    s.click(tab["x"] + tab["w"] // 2, tab["y"] + tab["h"] // 2)
    s.type_into(p.window(procedure="UpdateTodo", shot=False), "?TDO:Notes", "It drips at night.")
    s.click_control(p.window(procedure="UpdateTodo", shot=False), "?OK")
    p.gone(procedure="UpdateTodo")
    category = [r for r in s.records("TODO")][0]["Category"].strip()

    asked = datetime.datetime.now(datetime.timezone.utc).date()
    box = transfer_todo(s, p, "Call the plumber")
    # The text is 47 characters: a task's Description takes 40, and the user hears so first.
    said = box_text(box)
    check("The to-do's text has 47 characters; a task's Description holds 40 and would keep the first 40." in said
          and "Message" not in said, "the box names the description, not the message that fits: %r" % said)
    press_in_box(s, p, box, "Yes")

    f = form(p, shot=True)
    check(f["title"].startswith("Display Message Wizard"), "the message wizard opens: %r" % f["title"])
    description = control(f, "?SCH:Description")["text"].strip()
    message = control(f, "?SCH:Message:Basics")["text"]
    shown_category = control(f, "?SCH:Category")["text"].strip()
    check(description == TODO_TEXT[:40],
          "the description is the to-do's first 40 characters: %r" % description)
    check(message.startswith("It drips at night.") and "Priority 3" in message,
          "the message holds the notes and the priority: %r" % message)
    check(shown_category == category, "the category is the to-do's %r: %r" % (category, shown_category))

    def start_after(day):
        start = day + datetime.timedelta(days=1)
        while start.weekday() >= 5:
            start += datetime.timedelta(days=1)
        return day_number(start)
    # The day the transfer was asked on: today's, or tomorrow's when midnight passed meanwhile.
    days = {start_after(asked), start_after(datetime.datetime.now(datetime.timezone.utc).date())}
    s.click_control(f, "?OK")
    p.gone(procedure=FORM, timeout=10)
    stored = [r for r in s.records("SCHEDULE") if r["Description"].strip() == description]
    check(len(stored) == 1, "the task is stored once: %s" %
          [(r["ID"], r["Description"], r["Date"], r["Time"]) for r in s.records("SCHEDULE")])
    t = stored[0]
    check(t["TaskType"].strip() == "Display Message" and t["Message"].startswith("It drips at night.") and
          "Priority 3" in t["Message"] and t["Category"].strip() == category and
          int(t["Date"]) in days,
          "the stored task holds the to-do: %s" % {k: t[k] for k in ("TaskType", "Message", "Category", "Date")})


def empty_time_named(s):
    """A new task whose start time the user empties: OK says Time must be entered, titled
    "Missing Information", and leaves the form open on the time; a time typed then is stored."""
    p, frame = first_start(s)
    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=True)
    fill_basics(s, p, "Water the plants")
    fill_message(s, p, "The ferns too.")
    f = choose_tab(s, p, "?Tab:Scheduling")
    s.type_into(f, "?SCH:Time", "")
    s.key("BackSpace")
    s.key("Tab")
    s.click_control(form(p), "?OK")
    box = wait_for(lambda: p.windows(cls="QMessageBox"), 10,
                   what="a message that the time is missing")[0]
    s.shoot_window(box)
    texts = [c.get("text", "") for c in box["controls"]]
    check(box["title"] == "Missing Information" and "Time must be entered." in texts,
          "the message names the field: %r %s" % (box["title"], texts))
    s.key("Return", window=box)
    wait_for(lambda: not p.windows(cls="QMessageBox"), 5, what="the message to close")
    f = form(p)
    s.type_into(f, "?SCH:Time", "23:58")
    s.key("Tab")
    s.click_control(form(p), "?OK")
    p.gone(procedure=FORM, timeout=10)
    stored = [r for r in s.records("SCHEDULE") if r["Description"].strip() == "Water the plants"]
    check(len(stored) == 1 and int(stored[0]["Time"]) == (23 * 3600 + 58 * 60) * 100 + 1,
          "the task is stored with the time typed: %s" % [(r["Description"], r["Time"]) for r in stored])


def template_items_edited(s):
    """Tools > Script Templates, a template highlighted, "Scrip&t": the script item list opens on the
    template's own items. "&New" adds a Send Keys item through the picker and the item form, placed
    after the highlighted item, and "&Edit" changes another; the template keeps them and no task
    gets any."""
    from journeys.program_task import ACTION_PICKER, ITEM_FORM
    p, frame = first_start(s)
    done = subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "templates", "1"], env=s.env,
                          capture_output=True)
    check(done.returncode == 0, "e2e_fill: %s" % done.stderr.decode(errors="replace"))
    menu(s, p, frame, "Tools", "Script Templates")
    lst = p.window(procedure=TEMPLATES)
    click_row(s, row_with(p, TEMPLATES, "Filled template 1"))
    s.click_control(p.window(procedure=TEMPLATES, shot=False), "?Items")
    items = p.window(procedure="BrowseScripting")
    check(items["title"] == "Script Template - Filled template 1", "the list names the template: %r" % items["title"])

    def rows():
        return [r["cells"] for r in control(p.window(procedure="BrowseScripting", shot=False), "?Browse:1").get("rows", [])]
    check([c[1].strip() for c in rows()] == ["Hello [?TEXT Name]", "Bye [?Name]"],
          "the list shows the template's items: %s" % rows())
    click_row(s, row_with(p, "BrowseScripting", "Hello"))
    s.click_control(p.window(procedure="BrowseScripting", shot=False), "?Insert")
    picker = p.window(procedure=ACTION_PICKER)
    s.click_control(picker, "?Radio:Send Keys")
    s.click_control(p.window(procedure=ACTION_PICKER, shot=False), "?OK")
    p.gone(procedure=ACTION_PICKER)
    s.type_into(p.window(procedure=ITEM_FORM), "?SCR:Keystrokes", "Welcome [?]")
    s.key("Tab")
    s.click_control(p.window(procedure=ITEM_FORM, shot=False), "?OK")
    p.gone(procedure=ITEM_FORM)
    wait_for(lambda: len(rows()) == 3, 10, what="the new item in the template's list")
    s.shoot("template items", 0)
    check([c[1].strip() for c in rows()] == ["Hello [?TEXT Name]", "Welcome [?]", "Bye [?Name]"],
          "the new item follows the highlighted one: %s" % rows())
    # "&Edit" changes the highlighted item of the template.
    click_row(s, row_with(p, "BrowseScripting", "Bye"))
    s.click_control(p.window(procedure="BrowseScripting", shot=False), "?Change")
    s.type_into(p.window(procedure=ITEM_FORM), "?SCR:Keystrokes", "Goodbye [?Name]")
    s.key("Tab")
    s.click_control(p.window(procedure=ITEM_FORM, shot=False), "?OK")
    p.gone(procedure=ITEM_FORM)
    wait_for(lambda: "Goodbye [?Name]" in [c[1].strip() for c in rows()], 10, what="the changed item in the list")
    s.click_control(p.window(procedure="BrowseScripting", shot=False), "?Close")
    p.gone(procedure="BrowseScripting")
    stored = sorted((int(r["Sequence"]), r["Keystrokes"].strip()) for r in s.records("SCRIPTTEMPLATEDETAILS"))
    check(stored == [(1, "Hello [?TEXT Name]"), (2, "Welcome [?]"), (3, "Goodbye [?Name]")],
          "the template's stored items: %s" % stored)
    check(s.records("SCRIPTING") == [], "no task got the items: %s" % s.records("SCRIPTING"))
    s.click_control(p.window(procedure=TEMPLATES, shot=False), "?Close")
    p.gone(procedure=TEMPLATES)
