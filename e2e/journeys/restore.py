"""A restore chosen while ov98 runs: File > Backup... in ov98, Restore from an archive in the backup
program. ov98 closes its windows and data files for it, the backup program puts the archive's files
in place, and ov98 starts again on them by itself: its lists show the restored records and its
scheduler runs a task that falls due afterwards, and its event log says which archive it now works
on. While a window of ov98 waits for its user, the restore is refused and ov98 goes on untouched."""

import os
import zipfile

from harness import check, machine_scale, control, wait_for
from journeys.common import FRAME, exit_program, first_start, menu
from journeys.companion_keys import answer_box
from journeys.installed import desktop_commands
from journeys.records import add_todo, list_rows, row_with
from journeys.tasks import later, new_message_task, seconds_until, wait_reminder

TODO_LIST = "BrowseToDoList"
ANSWERED = set()  # the result boxes answered so far, by program (X reuses a gone client's ids)


def backup_program(s, p, frame, operation_key, archive):
    """File > Backup... in ov98; the operation chosen by its letter, the archive typed, Enter."""
    menu(s, p, frame, "File", "Backup...")
    backup = s.attach("qmtback", timeout=20)
    w = backup.window(procedure="Main", timeout=20)
    s.key(operation_key, window=w)
    s.key("alt+a")
    s.key("ctrl+a")
    s.type(archive)
    typed = control(backup.window(procedure="Main", shot=False), "?GLO:ArchiveName")["text"]
    check(typed == archive, "the archive's name reads %r, not %r" % (typed, archive))
    s.key("Return")
    return backup


def result_box(s, program, text):
    """Waits for the backup program's result box, checks that it says `text`, answers it."""
    def shown():
        boxes = [w for w in program.windows()
                 if w["class"] == "QMessageBox" and (program.socket_path, w["winid"]) not in ANSWERED]
        return boxes[-1] if boxes else None
    box = wait_for(shown, 60, interval=0.3, what="the backup program's result")
    ANSWERED.add((program.socket_path, box["winid"]))
    # Read again once mapped and holding still, and answered by a click on its button: a Return
    # sent as the box appears can reach the window before it has the keys on a busy machine.
    box = program.window(title=box["title"], cls="QMessageBox")
    said = " ".join(c.get("text", "") for c in box["controls"])
    s.shoot_window(box)
    check(text in said, "the backup program says %r, not %r" % (said, text))
    s.click_control(box, "OK")
    wait_for(lambda: not program.shows(box["winid"]), 10,
             what="the result box to close")


def run(s):
    from journeys.mail_task import event_log_lines, logged_texts
    from journeys.steps import log_events
    p, frame = first_start(s)
    log_events(s, p, frame)  # kept in the backup's settings too
    add_todo(s, p, frame, "Kept by the backup", 2)
    s.click_control(p.window(procedure=TODO_LIST, shot=False), "?Close")
    archive = os.path.join(s.home, "before the change.zip")
    backup = backup_program(s, p, frame, "alt+b", archive)
    result_box(s, backup, "backed up successfully")
    backup.wait_exit(15)
    with zipfile.ZipFile(archive) as z:
        check("RO97.ZEZ" in z.namelist(), "the backup holds the data file: %s" % z.namelist())

    # The change, its list left open with the record in it.
    add_todo(s, p, frame, "Added after the backup", 3)
    row_with(p, TODO_LIST, "Added after the backup")
    pid = p.proc.pid

    # While ov98's About box waits for its user, the restore is refused and ov98 goes on as it was;
    # the backup program's window stays for another try.
    menu(s, p, frame, "File", "Backup...")
    restore = s.attach("qmtback", timeout=20)
    w = restore.window(procedure="Main", timeout=20)
    menu(s, p, frame, "Help", "About")
    about = p.window(procedure="About")
    s.activate(w)
    s.key("alt+r")
    s.key("alt+a")
    s.key("ctrl+a")
    s.type(archive)
    s.key("Return")
    result_box(s, restore, "is waiting: one of its windows or notices for an answer")
    w = restore.window(procedure="Main", timeout=20)
    check(p.running() and [x for x in p.windows() if x["winid"] == about["winid"]],
          "ov98 and its About box are still there")
    s.key("Escape", window=about)
    p.gone(procedure="About")
    row_with(p, TODO_LIST, "Added after the backup")
    check(sorted(r["ToDo"] for r in s.records("TODO")) == ["Added after the backup", "Kept by the backup"],
          "the refused restore changed nothing")

    # Nothing waits now: OK again, and the restore goes ahead while ov98 runs.
    s.click_control(w, "?OK")
    result_box(s, restore, "restored successfully")
    restore.wait_exit(15)
    todos = [r["ToDo"] for r in s.records("TODO")]
    check(todos == ["Kept by the backup"], "the data file after the restore holds the to-dos %s" % todos)

    # ov98 is back by itself (the same process, started anew on the data), no question asked.
    check(p.running() and p.proc.pid == pid, "ov98 is still running after the restore")
    frame = p.window(procedure="Main", timeout=40)
    check("Inactive" not in frame["title"], "the scheduler is active again: %r" % frame["title"])
    menu(s, p, frame, "View", "To Do List")
    row_with(p, TODO_LIST, "Kept by the backup")
    shown = [" ".join(r["cells"]) for r in list_rows(p, TODO_LIST)]
    check(not [r for r in shown if "Added after the backup" in r],
          "ov98's to-do list shows the restored to-dos only: %s" % shown)
    s.click_control(p.window(procedure=TODO_LIST, shot=False), "?Close")
    # Back, it records which archive it works on now (not only its exit and start).
    told = logged_texts(event_log_lines(s, p, frame))
    check([t for t in told if t == "Restored from " + archive],
          "the event log names the archive restored, %r: %s" % (archive, told))

    # Its scheduler runs: a reminder made now comes at its time.
    due = new_message_task(s, p, frame, "After the restore", "The scheduler went on.", later(10))
    check(seconds_until(due) > 0, "the task was stored before its time %s" % due)
    reminder = wait_reminder(s, p, "After the restore", seconds_until(due))
    late = -seconds_until(due)
    check(late <= 40 * machine_scale(), "the reminder came %d s after its time" % late)
    s.click_control(reminder, "?Close")
    p.gone(title="After the restore")
    exit_program(s, p)


def restore_from(s, p, frame, archive):
    """File > Backup... in ov98, Restore from an archive, `archive` typed, Enter; the backup program."""
    return backup_program(s, p, frame, "alt+r", archive)


def no_stage_left(s):
    left = [n for n in os.listdir(s.data) if n.startswith(".qmtback-")]
    check(not left, "no staging folder is left in the data folder: %s" % left)


def cut_short(s):
    """A wrong archive picked for a restore while ov98 runs (a text file under the data file's name,
    made with python's zipfile) is refused with the member named, and ov98 goes on with its data as
    it was. Then a restore killed just after its first file went into place (a crash, a power cut):
    ov98, starting again on the folder, completes it before it opens the data, says so once, and
    its list shows the restored to-dos; no staging folder is left."""
    # ov98 and the programs it starts load a library that kills the backup program just after the
    # first rename of a restore's moves; in any other program it does nothing.
    kill = {"LD_PRELOAD": os.path.join(s.e2e_dir, "rename_kill.so"), "OV_KILL_PROGRAM": "qmtback",
            "OV_KILL_AFTER_MOVE": "1"}
    s.env.update(kill)
    p, frame = first_start(s)
    for key in kill:
        del s.env[key]
    add_todo(s, p, frame, "Kept by the backup", 2)
    s.click_control(p.window(procedure=TODO_LIST, shot=False), "?Close")
    archive = os.path.join(s.home, "before the change.zip")
    backup = backup_program(s, p, frame, "alt+b", archive)
    result_box(s, backup, "backed up successfully")
    backup.wait_exit(15)
    add_todo(s, p, frame, "Added after the backup", 3)
    s.click_control(p.window(procedure=TODO_LIST, shot=False), "?Close")
    pid = p.proc.pid
    both = ["Added after the backup", "Kept by the backup"]

    wrong = os.path.join(s.home, "wrong.zip")
    with zipfile.ZipFile(wrong, "w") as z:
        z.writestr("RO97.ZEZ", "Shopping: bread, milk\n")
    restore = restore_from(s, p, frame, wrong)
    result_box(s, restore, "RO97.ZEZ: it is not a data file of this program")
    restore.wait_exit(15)
    check(sorted(r["ToDo"] for r in s.records("TODO")) == both, "the refused restore changed no to-do")
    no_stage_left(s)
    check(p.running() and p.proc.pid == pid, "ov98 is still running after the refused restore")
    frame = p.window(procedure="Main", timeout=40)

    restore = restore_from(s, p, frame, archive)
    wait_for(lambda: not restore.running(), 60, what="the backup program to be killed in its restore")
    texts = answer_box(s, p, "was cut short while it put the archive's files in place")
    check("completed" in texts, "ov98 says the restore was completed: %r" % texts)
    frame = p.window(procedure="Main", timeout=40)
    check(p.proc.pid == pid, "ov98 started again by itself")
    todos = [r["ToDo"] for r in s.records("TODO")]
    check(todos == ["Kept by the backup"], "the data file after the completed restore holds the to-dos %s" % todos)
    no_stage_left(s)
    menu(s, p, frame, "View", "To Do List")
    row_with(p, TODO_LIST, "Kept by the backup")
    shown = [" ".join(r["cells"]) for r in list_rows(p, TODO_LIST)]
    check(not [r for r in shown if "Added after the backup" in r], "ov98's to-do list shows the restored to-dos: %s" % shown)
    s.click_control(p.window(procedure=TODO_LIST, shot=False), "?Close")
    exit_program(s, p)


def from_desktop_action(s):
    """The desktop entry's action for backup and restore, with ov98 not running: ov98 starts and
    opens the backup program, whose restore starts ov98 again on the restored data; File > Exit
    then ends ov98 as soon as after a plain start."""
    p, frame = first_start(s)
    add_todo(s, p, frame, "Kept by the backup", 2)
    s.click_control(p.window(procedure=TODO_LIST, shot=False), "?Close")
    archive = os.path.join(s.home, "before the change.zip")
    backup = backup_program(s, p, frame, "alt+b", archive)
    result_box(s, backup, "backed up successfully")
    backup.wait_exit(15)
    add_todo(s, p, frame, "Added after the backup", 3)
    s.click_control(p.window(procedure=TODO_LIST, shot=False), "?Close")
    exit_program(s, p, frame)

    entry = os.path.join(os.path.dirname(__file__), "..", "..", "desktop", "orvane.desktop")
    words = [w for g, w in desktop_commands(entry).items() if g.startswith("Desktop Action ")][0]
    check(words[0] == "ov98", "the desktop entry's action starts %r" % words)
    p = s.start("ov98", *words[1:])
    p.window(procedure=FRAME, timeout=20)
    restore_through(s, p, archive)
    exit_program(s, p)

    # Again with ov98 running: the action's start hands the backup over to it.
    p = s.start("ov98")
    p.window(procedure=FRAME, timeout=20)
    second = s.start("ov98", *words[1:])
    check(second.wait_exit(20) == 0, "the action's start ended after handing the backup over")
    restore_through(s, p, archive)
    exit_program(s, p)


def restore_through(s, p, archive):
    """Restores `archive` in the backup program that ov98 `p` opened; ov98 starts again on it."""
    pid = p.proc.pid
    restore = s.attach("qmtback", timeout=20)
    w = restore.window(procedure="Main", timeout=20)
    s.activate(w)
    s.key("alt+r")
    s.key("alt+a")
    s.key("ctrl+a")
    s.type(archive)
    s.key("Return")
    result_box(s, restore, "restored successfully")
    restore.wait_exit(15)
    check(p.running() and p.proc.pid == pid, "ov98 is still running after the restore")
    p.window(procedure=FRAME, timeout=40)
    todos = [r["ToDo"] for r in s.records("TODO")]
    check(todos == ["Kept by the backup"], "the data file after the restore holds the to-dos %s" % todos)

