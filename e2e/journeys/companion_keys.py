"""The companions driven from the keyboard by a new user who reads the letters on the screen."""

import os
import zipfile

from harness import check, control, wait_for
from journeys.common import exit_program, first_start, menu
from journeys.records import add_todo


def answer_box(s, p, text):
    """Waits for the message box that says `text`, answers it with Enter; returns its texts."""
    def said():
        for w in p.windows():
            texts = " ".join(c.get("text", "") for c in w["controls"])
            if w["class"] == "QMessageBox" and text in texts:
                return w, texts
        return None
    box, texts = wait_for(said, 30, interval=0.3, what="a message saying %r" % text)
    s.shoot_window(box)
    s.key("Return", window=box)
    return texts


def backup_and_restore(s):
    """File > Backup... in ov98: Alt+A reaches the archive's name (its prompt shares the letter
    with the Advanced button, which is not pressed), the typed name and Enter make the backup.
    Then, with ov98 ended, the restore chosen by Alt+R gives back the to-dos as they were at the
    backup."""
    p, frame = first_start(s)
    add_todo(s, p, frame, "Kept by the backup", 2)
    s.click_control(p.window(procedure="BrowseToDoList", shot=False), "?Close")
    archive = os.path.join(s.home, "Saturday backup.zip")

    menu(s, p, frame, "File", "Backup...")
    backup = s.attach("qmtback")
    w = backup.window(procedure="Main")
    s.key("alt+a", window=w)
    s.key("ctrl+a")
    s.type(archive)
    typed = control(backup.window(procedure="Main", shot=False), "?GLO:ArchiveName")["text"]
    check(typed == archive, "Alt+A and typing gave the archive's name %r, not %r" % (typed, archive))
    s.key("Return")
    answer_box(s, backup, "backed up successfully")
    backup.wait_exit(10)
    check(os.path.exists(archive), "Enter made no backup at %s" % archive)
    with zipfile.ZipFile(archive) as z:
        check("RO97.ZEZ" in z.namelist(), "the backup holds no data file: %s" % z.namelist())
    add_todo(s, p, frame, "Added after the backup", 3)
    s.click_control(p.window(procedure="BrowseToDoList", shot=False), "?Close")
    exit_program(s, p)

    restore = s.start("qmtback", "RO97.ZEZ", cwd=s.data)
    w = restore.window(procedure="Main")
    s.key("alt+r", window=w)
    wait_for(lambda: control(restore.window(procedure="Main", shot=False), "?Restore")["checked"], 5,
             what="Alt+R to choose the restore")
    s.key("alt+a")
    s.key("ctrl+a")
    s.type(archive)
    s.key("Return")
    answer_box(s, restore, "restored")
    restore.wait_exit(10)
    todos = [r["ToDo"] for r in s.records("TODO")]
    check(todos == ["Kept by the backup"], "the to-dos after the restore: %s" % todos)
