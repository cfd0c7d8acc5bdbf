"""Boxes of the scheduler that nobody answers (the user has gone home): the tasks due meanwhile run on
their minute all the same."""

import time

from harness import Failure, check, machine_scale, wait_for
from journeys.common import FRAME, first_start, menu
from journeys.reminders import click_box_button, due_moment
from journeys.steps import ask_first_task, type_warning
from journeys.tasks import (REMINDER, due_day, fill_basics, fill_message, fill_scheduling, form, later,
                            minute_after, new_message_task, press_ok)

WARNING = "Advanced Warning: Meeting"
QUESTION = "Confirm Task"


def boxes(p, title):
    return [w for w in p.windows(cls="QMessageBox") if w["title"] == title and w["class"] == "QMessageBox"]


def box_text(box):
    return " ".join(c.get("text", "") for c in box.get("controls", []))


def new_task_form(s, p, description, message, hhmm):
    """The task form of a new message task due once at `hhmm`, left open on its Scheduling page."""
    menu(s, p, p.window(procedure=FRAME, shot=False), "File", "New", "Task...")
    form(p)
    fill_basics(s, p, description)
    fill_message(s, p, message)
    fill_scheduling(s, p, hhmm)


def warning_left_open(s):
    """A task that asks before it runs ("Ask first") and "Meeting"'s advance warning fall due in
    one minute; "Meeting" and "Backup" in the next. The question and the warning come up and are
    left open, nobody there to answer them: "Backup" and "Meeting" run on their minute all the
    same (their reminders show, and the records hold their runs at that minute), while both boxes
    go on waiting. The user back, the warning closes on OK, and Yes to the question runs its task."""
    p, frame = first_start(s)
    # Chosen as the first task's time is typed: two forms more follow, each about as long.
    first = later(15, forms_after=2)
    ask_first_task(s, p, first)
    first = first()
    second, second_cs = minute_after(first)
    new_message_task(s, p, p.window(procedure=FRAME, shot=False), "Backup", "Copy the files.", second)
    new_task_form(s, p, "Meeting", "Room 4.", second)
    type_warning(s, p, due_day(first), first, due_day(second))
    form(p, shot=True)
    press_ok(s, p)
    check(time.time() < due_moment(first) - 3, "the tasks were made before %s" % first)

    wait_for(lambda: boxes(p, WARNING) and boxes(p, QUESTION), max(10, due_moment(first) - time.time() + 20),
             what="the advance warning and the question")
    check(time.time() < due_moment(second) - 5,
          "the boxes came before the next minute (the tasks were made in time): %.0f s before it" %
          (due_moment(second) - time.time()))
    warning, question = boxes(p, WARNING)[0], boxes(p, QUESTION)[0]
    s.shoot("boxes-left-open", 0)
    check("Room 4." in box_text(warning), "the warning shows the task's message: %s" % box_text(warning))
    check("Ask first is due to run." in box_text(question), "the question names its task: %s" % box_text(question))

    # Nobody answers. The next minute's tasks run on it.
    for title in ("Backup", "Meeting"):
        p.window(procedure=REMINDER, title=title, timeout=max(10, due_moment(second) - time.time() + 20))
    late = time.time() - due_moment(second)
    s.shoot("tasks-ran-beside-the-boxes", 0)
    # Seen when the journey looked, which a busy machine stretches; when they ran is checked below.
    check(late <= 20 * machine_scale(), "the reminders of the next minute came %.0f s after it" % late)
    check(boxes(p, WARNING) and boxes(p, QUESTION), "the warning and the question still wait for their answers")
    # The scheduler's thread stores a run after it has handed the reminder to its window, which may
    # show first: the runs are waited for as stored.
    stored = lambda: {r["Description"].strip(): r for r in s.records("SCHEDULE")}
    try:
        wait_for(lambda: all(stored().get(t, {}).get("Completed") == "1" for t in ("Backup", "Meeting")), 10)
    except Failure:
        pass  # said below, with what is stored
    ran = stored()
    for title in ("Backup", "Meeting"):
        check(title in ran and ran[title]["Completed"] == "1", "%s ran and is completed: %s" % (title, ran.get(title)))
        at = int(ran[title]["LastRunTime"])
        check(0 <= at - second_cs < 2000, "%s ran within 20 s of its minute %s: at %.2f s past it" %
              (title, second, (at - second_cs) / 100))
    check("Ask first" in ran and ran["Ask first"]["Completed"] == "0",
          "the task asked about waits for its answer: %s" % ran.get("Ask first"))

    # The user is back: closes the reminders, then the two boxes from the top down: the newer of
    # the two (shown last; both came in the same minute, in either order) stands over the other.
    # The warning closes on its OK; Yes to the question runs its task.
    for title in ("Meeting", "Backup"):
        s.click_control(p.window(procedure=REMINDER, title=title, shot=False), "?Close")
        p.gone(procedure=REMINDER, title=title, timeout=10)
    answers = sorted(((WARNING, "OK"), (QUESTION, "Yes")), key=lambda a: -int(boxes(p, a[0])[0]["shown"]))
    for title, answer in answers:
        box = boxes(p, title)[0]
        wait_for(lambda: s.top_window() == int(str(box["winid"]), 0), 10,
                 what="the box %r, the newest left, on top: stacking %s" % (title, s.program_windows_stacked()))
        click_box_button(s, box, answer)
        wait_for(lambda: not boxes(p, title), 10, what="the box %r to close on %s" % (title, answer))
    p.window(procedure=REMINDER, title="Ask first", timeout=20)
    check(not boxes(p, QUESTION), "the question closed on Yes")
    try:
        wait_for(lambda: stored().get("Ask first", {}).get("Completed") == "1", 10)
    except Failure:
        pass  # said below, with what is stored
    ran = stored()
    check(ran.get("Ask first", {}).get("Completed") == "1", "the task asked about ran: %s" % ran.get("Ask first"))
