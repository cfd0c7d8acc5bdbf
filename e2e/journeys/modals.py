"""A reminder falls due while a window of ov98 waits for the user's answer: it comes on time, in
front and usable, and the window that waits still takes its answer afterwards."""

import os

from harness import check, machine_scale, wait_for
from journeys.common import first_start, menu
from journeys.tasks import REMINDER, clock_in, later, new_message_task, seconds_until


def reminder_on_time(s, p, due, title, what):
    """Waits for the reminder `title` due at `due`; checks it came on time and closes it by the mouse."""
    reminder = p.window(procedure=REMINDER, title=title, timeout=max(10, seconds_until(due) + 45))
    late = -seconds_until(due)
    # 40 s on a quiet machine; on a busy one as many times more as the harness's waits allow.
    check(late <= 40 * machine_scale(), "the reminder came %d s after its time, with %s open" % (late, what))
    s.shoot("reminder-over-" + what.replace(" ", "-"), 0)
    s.click_control(reminder, "?Close")
    p.gone(procedure=REMINDER, title=title, timeout=5)


def exit_question_open(s):
    """With closing to the tray on, File > Exit asks the frame's question "Are you sure?". A
    reminder that falls due while the question waits shows on time and closes by the mouse; the
    question then still takes its answer (No), and the program goes on."""
    from journeys.first_hour import close_to_tray
    p, frame = first_start(s)
    close_to_tray(s, p, frame)

    # The due minute is set with the form's last page, far enough ahead for the form to be stored
    # and the question asked before it: on a busy machine as many times longer as the harness's
    # waits allow.
    due = new_message_task(s, p, frame, "Stretch your legs", "Walk round the block.", later(10))
    menu(s, p, p.window(procedure="Main", shot=False), "File", "Exit")
    box = wait_for(lambda: p.windows(cls="QMessageBox"), 5, what="the exit question")[0]
    s.shoot_window(box)
    check(seconds_until(due) > 2, "the exit question was asked before the reminder's time %s: %d s to spare" %
          (due, seconds_until(due)))

    reminder_on_time(s, p, due, "Stretch your legs", "the exit question")
    box = wait_for(lambda: p.windows(cls="QMessageBox"), 5,
                   what="the exit question still there")[0]
    s.key("Return", window=box)  # No is the default
    p.gone(title=box["title"], timeout=5)
    check(p.running(), "No to the exit question leaves the program running")
    p.window(procedure="Main")


def frame_windows_hold_no_task(s):
    """A program task falls due while the frame waits for one window of its own, for About,
    Housekeeping and the tray popup in turn: each task's program runs on time behind the window,
    which stays open and then closes by Esc."""
    from journeys.commands import tray_popup
    from journeys.program_task import new_program_task
    from journeys.tasks import choose_tab, fill_scheduling, press_ok
    p, frame = first_start(s)
    opens = [
        ("About", lambda: (menu(s, p, frame, "Help", "About"), p.window(procedure="About"))[1]),
        ("Housekeeping", lambda: (menu(s, p, frame, "Tools", "Housekeeping"), p.window(procedure="Housekeeping"))[1]),
        ("the tray popup", lambda: tray_popup(s, p)),
    ]
    for i, (what, open_it) in enumerate(opens):
        mark = os.path.join(s.home, "ran-%d" % i)
        new_program_task(s, p, frame, "Mark %d" % i, shot=False)
        s.type_into(choose_tab(s, p, "?Tab:Program"), "?SCH:Command", "/usr/bin/touch " + mark)
        s.key("Tab")
        # The due minute is set with the form's last fields, far enough ahead for the form to be
        # stored and the window opened before it: on a busy machine that takes as many times
        # longer as the wait for a window does.
        due, _ = clock_in(20)
        fill_scheduling(s, p, due)
        press_ok(s, p)
        check(seconds_until(due) > 0, "the task for %s was stored before its time (%s): %d s to spare" %
              (what, due, seconds_until(due)))
        wait_for(lambda: seconds_until(due) < 20, max(10, seconds_until(due)), what="the task nearly due")
        check(not os.path.exists(mark), "the task for %s has not run before its time" % what)
        w = open_it()
        check(seconds_until(due) > 0, "%s was open before the task's time %s" % (what, due))
        wait_for(lambda: os.path.exists(mark), max(10, seconds_until(due) + 45),
                 what="the task due at %s to run while %s is open" % (due, what))
        late = -seconds_until(due)
        check(late <= 40 * machine_scale(), "the task ran %d s after its time, with %s open" % (late, what))
        check([x for x in p.windows() if x["winid"] == w["winid"]], "%s is still open after the task ran" % what)
        s.shoot("task-ran-behind-" + what.replace(" ", "-"), 0)
        s.key("Escape", window=w if w.get("procedure") else None)
        wait_for(lambda: not [x for x in p.windows() if x["winid"] == w["winid"]], 5, what="%s to close by Esc" % what)
