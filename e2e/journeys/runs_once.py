"""Every task runs once and only at its time, and every advance warning comes on its minute: with a
Task hot key in the folder, with a task's question left open across another task's warning and
due minute, and with the data file replaced under the running program before a task falls due."""

import os
import shutil
import subprocess
import time

from harness import Failure, check, machine_scale, wait_for
from journeys.common import FRAME, exit_program, first_start, start_again
from journeys.program_task import new_program_task
from journeys.reminders import click_box_button, due_moment
from journeys.tasks import choose_tab, due_day, fill_scheduling, form, later, minute_after, press_ok
from journeys.unanswered_boxes import box_text, boxes
from journeys.steps import ask_first_task, type_warning

QUESTION = "Confirm Task"
REPLACED = "Data File Replaced"


def counting_program_task(s, p, description, hhmm, runs, warn_at=None):
    """A program task due once at `hhmm` whose program adds a line to `runs`; warned at `warn_at`
    (today) when given."""
    new_program_task(s, p, p.window(procedure=FRAME, shot=False), description, shot=False)
    f = choose_tab(s, p, "?Tab:Program")
    s.type_into(f, "?SCH:Command", '/bin/sh -c "echo ran >> %s"' % runs)
    s.key("Tab")
    fill_scheduling(s, p, hhmm)
    if warn_at:
        type_warning(s, p, due_day(warn_at), warn_at, due_day(hhmm))
    form(p, shot=True)
    press_ok(s, p)


def run_count(runs):
    return len(open(runs).read().splitlines()) if os.path.exists(runs) else 0


def stored_run(s, description):
    found = [r for r in s.records("SCHEDULE") if r["Description"].strip() == description]
    check(len(found) == 1, "one task %r: %s" % (description, found))
    return found[0]


def question_left_open_with_hot_key(s):
    """A folder with a Task hot key (its task row has no schedule and no warning). "Ask first"
    gives the option to skip and falls due in a minute; its question is left open. "Backup", a
    program task due two minutes later, is warned the minute between: the warning comes on its
    minute though the hot key's row sorts first, and the program runs once, on its minute, though
    the question waits all along."""
    p, frame = first_start(s, None, "/I")
    exit_program(s, p, frame)
    done = subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "hotkeytasks", "1"], env=s.env,
                          capture_output=True)
    check(done.returncode == 0, "e2e_fill: %s" % done.stderr.decode(errors="replace"))
    p, frame = start_again(s)
    check("Inactive" not in frame["title"], "the scheduler is active: %r" % frame["title"])

    runs = os.path.join(s.home, "backup-runs.txt")
    # Chosen as the first task's time is typed: the second task's form, a program and its warning
    # to type as well, takes up to twice as long as the first took up to its time.
    first = later(15, forms_after=2)
    ask_first_task(s, p, first)
    first = first()
    warned, _ = minute_after(first)
    due, due_cs = minute_after(warned)
    counting_program_task(s, p, "Backup", due, runs, warned)
    check(time.time() < due_moment(first) - 3, "the tasks were made before %s" % first)

    wait_for(lambda: boxes(p, QUESTION), max(10, due_moment(first) - time.time() + 30), what="the question")
    check("Ask first is due to run." in box_text(boxes(p, QUESTION)[0]), "the question names its task")
    title = "Advanced Warning: Backup"
    box = p.window(title=title, timeout=max(10, due_moment(warned) - time.time() + 45))
    late = time.time() - due_moment(warned)
    check(0 <= late <= 40 * machine_scale(), "the warning came %.0f s after its minute %s" % (late, warned))
    check(run_count(runs) == 0, "the program has not run before its minute: %d runs" % run_count(runs))
    click_box_button(s, box, "OK")
    p.gone(title=title)

    wait_for(lambda: run_count(runs) > 0, max(10, due_moment(due) - time.time() + 40), what="the program to run")
    check(time.time() - due_moment(due) >= 0, "the program ran before its minute %s" % due)
    time.sleep(8)  # the ticks after the run: none runs it again
    check(run_count(runs) == 1, "the program ran once: %d runs" % run_count(runs))
    # Stored by the scheduler's thread once the program it started has ended: waited for.
    try:
        wait_for(lambda: stored_run(s, "Backup")["Completed"] == "1", 10)
    except Failure:
        pass  # said below, with what is stored
    backup = stored_run(s, "Backup")
    at = int(backup["LastRunTime"])
    check(backup["Completed"] == "1" and 0 <= at - due_cs < 2000,
          "Backup ran on its minute %s and is completed: %s" % (due, backup))
    check(boxes(p, QUESTION), "the question still waits for its answer")
    click_box_button(s, p.window(title=QUESTION), "No")
    p.gone(title=QUESTION)
    check(run_count(runs) == 1, "answering the question runs no other task: %d runs" % run_count(runs))
    exit_program(s, p)


def replaced_before_due(s):
    """A program task due in a minute or two, and the data file replaced by a copy of itself (as a
    sync tool or a restore by hand does: `cp RO97.ZEZ x && mv x RO97.ZEZ`). ov98 asks once whether
    to start again on the file now there, and holds the tasks meanwhile: the due minute passes
    without a run (one that could not be stored). Start Again: the program runs once, as a task
    missed meanwhile, and not again."""
    p, frame = first_start(s)
    runs = os.path.join(s.home, "copy-runs.txt")
    # Chosen as the time is typed, for OK, a new start and the file replaced before it.
    due = later(30)
    counting_program_task(s, p, "Copy the files", due, runs)
    due = due()
    # Started again, so that the data file itself holds the task (a copy of it alone leaves out
    # what its write-ahead log holds).
    exit_program(s, p, frame)
    p, frame = start_again(s)
    pid = p.proc.pid
    check(time.time() < due_moment(due) - 5, "the task was made before %s" % due)
    data = os.path.join(s.data, "RO97.ZEZ")
    copy = os.path.join(s.data, "x")
    shutil.copyfile(data, copy)
    os.rename(copy, data)
    box = p.window(title=REPLACED, timeout=10)
    check(data in " ".join(c.get("text", "") for c in box.get("controls", [])), "the question names the file")

    time.sleep(max(0, due_moment(due) - time.time()) + 10)  # the due minute and ten ticks after it
    check(run_count(runs) == 0, "no run while the tasks are held: %d runs" % run_count(runs))
    check(len(boxes(p, REPLACED)) == 1, "asked once")
    click_box_button(s, p.window(title=REPLACED), "Start Again")
    wait_for(lambda: run_count(runs) > 0, 60, what="the program to run after the start")
    check(p.running() and p.proc.pid == pid, "the same ov98 started again")
    time.sleep(10)  # ten ticks and more after the run
    check(run_count(runs) == 1, "the program ran once: %d runs" % run_count(runs))
    check(not boxes(p, REPLACED), "nothing asked again")
    exit_program(s, p)


def older_copy_after_run(s):
    """A program task runs on its minute; a few seconds later the user writes an older copy of the
    data file (taken before the run, the task still due in it) over the live one, as `cp` does. The
    question names the run made, and after its Start Again the task is not run again, though the
    copy has it due. Nor after the program is ended, the copy written over once more and the
    program started anew: what ran is kept beside the data file, where no copy reaches."""
    p, frame = first_start(s)
    runs = os.path.join(s.home, "older-copy-runs.txt")
    # Chosen as the time is typed, for OK, a new start and the copy taken before it.
    due = later(30)
    counting_program_task(s, p, "Sync the files", due, runs)
    due = due()
    # Started again, so that the data file itself holds the task (a copy of it alone leaves out
    # what its write-ahead log holds).
    exit_program(s, p, frame)
    p, frame = start_again(s)
    pid = p.proc.pid
    check(time.time() < due_moment(due) - 5, "the task was made before %s" % due)
    data = os.path.join(s.data, "RO97.ZEZ")
    copy = os.path.join(s.home, "RO97 older.ZEZ")
    shutil.copyfile(data, copy)
    check(stored_run(s, "Sync the files")["Completed"] == "0", "the copy has the task still due")

    wait_for(lambda: run_count(runs) > 0, max(10, due_moment(due) - time.time() + 40), what="the program to run")
    wait_for(lambda: stored_run(s, "Sync the files")["Completed"] == "1", 20, what="the run stored")
    shutil.copyfile(copy, data)  # the same file, the older bytes
    box = p.window(title=REPLACED, timeout=10)
    said = " ".join(c.get("text", "") for c in box.get("controls", []))
    check("Tasks run already are not run again" in said and "Sync the files" in said,
          "the question names the run made: %r" % said)
    click_box_button(s, box, "Start Again")
    p.window(procedure=FRAME, timeout=30)
    check(p.running() and p.proc.pid == pid, "the same ov98 started again")
    # The first look after a start comes within half a minute: the task in the copy is moved on
    # there, without running.
    wait_for(lambda: stored_run(s, "Sync the files")["Completed"] == "1", 60, what="the task moved on")
    time.sleep(5)
    check(run_count(runs) == 1, "the program ran once: %d runs" % run_count(runs))
    check(not boxes(p, REPLACED), "nothing asked again")
    exit_program(s, p)

    shutil.copyfile(copy, data)
    check(stored_run(s, "Sync the files")["Completed"] == "0", "the copy has the task due again")
    p, frame = start_again(s)
    wait_for(lambda: stored_run(s, "Sync the files")["Completed"] == "1", 60, what="the task moved on")
    time.sleep(5)
    check(run_count(runs) == 1, "a new start runs it no more: %d runs" % run_count(runs))
    exit_program(s, p)
