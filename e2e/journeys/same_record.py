"""One task open in two windows of ov98 (the schedule list's form and the explorer's): the change
saved second asks before it replaces the first, and a task deleted in one window is not reported
as saved by the other, whose form keeps what was typed."""

import time

from harness import check, control, wait_for
from journeys.common import first_start, menu
from journeys.records import click_row, row_with
from journeys.tasks import FORM, LIST, clock_in, new_message_task

EXPLORER = "ExploreSchedule"


def said(box):
    return " ".join(c.get("text", "") for c in box.get("controls", []))


MOVED = 420  # how far the list's form is moved down out of the way


def forms(p):
    return [w for w in p.windows(procedure=FORM) if w["procedure"] == FORM]


def descriptions(s):
    return [r["Description"] for r in s.records("SCHEDULE")]


def edit_from_list(s, p, description, typed):
    """Opens the task in the schedule list's form and types a new description; returns the form."""
    # The explorer covers part of the list: a click on the part of the row that shows brings the
    # list in front.
    click_row(s, row_with(p, LIST, description))
    wait_for(lambda: p.window(procedure=LIST, shot=False)["front"], 5, what="the clicked list to come in front")
    s.click_control(p.window(procedure=LIST, shot=False), "?Change")
    form = p.window(procedure=FORM)
    s.type_into(form, "?SCH:Description", typed)
    s.key("Tab")
    return form


def second_form(s, p, first, description, button):
    """Opens the same task from the explorer (Edit or Delete); returns that form once it holds still."""
    # The list's form stays in front of the frame, and the list is in front of the explorer inside
    # it: the form is moved down out of the way and the explorer brought forward by its title bar,
    # as a user does, before its row is chosen.
    s.drag_window([w for w in forms(p) if w["winid"] == first["winid"]][0], 0, MOVED)
    time.sleep(0.5)  # placed by the window manager
    s.bring_forward(p.window(procedure=EXPLORER, shot=False))
    click_row(s, row_with(p, EXPLORER, description))
    s.click_control(p.window(procedure=EXPLORER, shot=False), button)
    wait_for(lambda: [w for w in forms(p) if w["winid"] != first["winid"]], 10, what="the explorer's task form")
    time.sleep(1)  # placed by the window manager
    return [w for w in forms(p) if w["winid"] != first["winid"]][0]


def form_back(s, p, first):
    """The list's form, moved out of the way, is dragged back to where it was."""
    s.drag_window([w for w in forms(p) if w["winid"] == first["winid"]][0], 0, -MOVED)
    time.sleep(0.5)  # placed by the window manager
    return p.window(procedure=FORM, shot=False)


def modal_box(s, p, not_in):
    box = wait_for(lambda: [w for w in p.windows() if w["modal"] and w["procedure"] not in not_in], 10,
                   what="a message")[-1]
    # Read again once it is mapped and holds still: a box read as it shows can give its buttons'
    # places from before the window manager placed it.
    return p.window(title=box["title"], cls=box["class"])


def run(s):
    p, frame = first_start(s)
    t, _ = clock_in(3600)
    new_message_task(s, p, frame, "Task A", "Text of A", t)
    list_window = p.window(procedure=LIST)
    s.click_control(list_window, "All by Date")
    menu(s, p, frame, "View", "Schedule Explorer")
    explorer = p.window(procedure=EXPLORER)
    s.click_control(explorer, "?Day")  # every day: the task may fall on tomorrow
    s.key("Home", "Return")

    # Changed in both windows: the second OK asks, and Yes keeps what this form holds.
    first = edit_from_list(s, p, "Task A", "From the list")
    other = second_form(s, p, first, "Task A", "?Change")
    s.type_into(other, "?SCH:Description", "From the explorer")
    s.key("Tab")
    s.click_control(other, "?OK")
    wait_for(lambda: len(forms(p)) == 1, 10, what="the explorer's form to close")
    check(descriptions(s) == ["From the explorer"], "the explorer's change is stored: %s" % descriptions(s))
    s.click_control(form_back(s, p, first), "?OK")
    box = modal_box(s, p, (FORM,))
    check("changed by another window or program" in said(box), "the second save asks: %r" % said(box))
    s.click_control(box, "Yes")
    p.gone(procedure=FORM)
    check(descriptions(s) == ["From the list"], "Yes stores the list form's version: %s" % descriptions(s))

    # Deleted in the explorer while the list's form edits it: that form's OK stores nothing, says
    # so, and keeps the typed text.
    first = edit_from_list(s, p, "From the list", "Typed while deleted")
    other = second_form(s, p, first, "From the list", "?Delete")
    s.click_control(other, "?OK")
    wait_for(lambda: len(forms(p)) == 1, 10, what="the delete form to close")
    check(descriptions(s) == [], "the explorer deleted the task: %s" % descriptions(s))
    s.click_control(form_back(s, p, first), "?OK")
    box = modal_box(s, p, (FORM,))
    check("not stored" in said(box), "the failed save says so: %r" % said(box))
    check("deleted by another window or program" in said(box) and "Record Not Found" not in said(box),
          "the failed save says in plain words what happened: %r" % said(box))
    s.key("Return")
    form = p.window(procedure=FORM)
    check(control(form, "?SCH:Description")["text"].strip() == "Typed while deleted", "the form keeps what was typed")
    check(descriptions(s) == [], "nothing came back: %s" % descriptions(s))
