"""Restores and the scripts of ov98 on the same data folder. A restore asked for while a script runs
(its Wait under way, an Unzip step to follow) is refused with the reason, ov98 goes on untouched, and
the script's next step runs; an archive that is no backup of the data is refused before ov98 hears
of it. An advance warning left open holds a restore back in the same way: the warning stays. Unzip
steps of three tasks due the same minute, one of them a restore of ov98's own data folder from a
wrong archive: each task is marked as its run really ended, and the event log gives the refused
restore's reason whole."""

import datetime
import os
import time
import zipfile

from harness import check, control, wait_for
from journeys.common import FRAME, exit_program, first_start, menu
from journeys.lock import lock_system
from journeys.mail_task import event_log_lines, listed
from journeys.program_task import ITEM_FORM, item_ok, new_program_task, new_script_item
from journeys.reminders import due_moment
from journeys.restore import backup_program, result_box
from journeys.steps import log_events, type_warning
from journeys.tasks import choose_tab, due_day, fill_scheduling, form, later, press_ok, type_start_date
from journeys.unanswered_boxes import boxes, new_task_form

WARNING = "Advanced Warning: Meeting"


def photos_zip(s, name):
    """An archive of a user's own files, no data file among them."""
    archive = os.path.join(s.home, name)
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("photo.jpg", "photo of %s" % name)
        z.writestr("notes.txt", "notes\n")
    return archive


def item(p):
    return p.window(procedure=ITEM_FORM, shot=False)


def add_unzip(s, p, archive, destination):
    """The Script page's New, Unzip Files: `archive` into `destination`, every file."""
    new_script_item(s, p, "Unzip Files")
    s.type_into(item(p), "?File:Row1", archive)
    s.type_into(item(p), "?File:Row2", "*.*")
    s.type_into(item(p), "?File:Row3", destination)
    s.key("Tab")
    p.window(procedure=ITEM_FORM)  # a picture of the filled step
    item_ok(s, p)


def unzip_task(s, p, frame, description, due, archive, destination, wait=None):
    """A one-time program task whose script is an Unzip Files step (after a Wait of `wait` s)."""
    new_program_task(s, p, frame, description)
    choose_tab(s, p, "?Tab:Script")
    if wait:
        new_script_item(s, p, "Wait")
        s.type_into(item(p), "?SCR:SecondsToWait", str(wait))
        s.key("Tab")
        item_ok(s, p)
    add_unzip(s, p, archive, destination)
    fill_scheduling(s, p, due)
    press_ok(s, p)


def warning_task(s, p, warn_at):
    """"Meeting", due tomorrow, its advance warning at `warn_at` today."""
    new_task_form(s, p, "Meeting", "Room 4.", warn_at)
    type_start_date(s, p, due_day(warn_at) + datetime.timedelta(days=1))
    type_warning(s, p, due_day(warn_at), warn_at, due_day(warn_at) + datetime.timedelta(days=1))
    form(p, shot=True)
    press_ok(s, p)


def retry(s, program, archive):
    """The backup program's window, left open by a refusal: another archive typed, Enter."""
    s.type_into(program.window(procedure="Main", timeout=20), "?GLO:ArchiveName", archive)
    typed = control(program.window(procedure="Main", shot=False), "?GLO:ArchiveName")["text"]
    check(typed == archive, "the archive's name reads %r, not %r" % (typed, archive))
    s.click_control(program.window(procedure="Main", shot=False), "?OK")


def restore_during_script(s):
    """A task whose script waits 30 s, then unzips photos elsewhere; an advance warning comes up
    the same minute and is left open. During the Wait, File > Backup... > Restore of a sound
    backup of the data: refused, a script runs; the backup program's window stays, and a zip of
    photos (no data file) typed there is refused for its archive. ov98 never let go: the same
    frame, the to-do made after the backup still there, and the script's Unzip step runs. With the
    script done, the warning still open holds the restore back; the warning is still there. The
    system lock was switched on after the backup, which the backup holds off: neither refusal is
    preceded by the question about that setting, whose Yes could lead nowhere."""
    p, frame = first_start(s)
    backup = os.path.join(s.home, "data backup.zip")
    program = backup_program(s, p, frame, "alt+b", backup)
    result_box(s, program, "backed up successfully")
    program.wait_exit(15)
    photos = photos_zip(s, "photos.zip")
    unpacked = os.path.join(s.home, "unpacked")
    # Chosen as the first task's time is typed: the warning's task and the lock after it take about
    # as long as that task's form took up to its time.
    due = later(20, forms_after=1)
    unzip_task(s, p, frame, "Unpack the photos", due, photos, unpacked, wait=30)
    due = due()
    warning_task(s, p, due)
    lock_system(s, p, frame)
    check(time.time() < due_moment(due) - 3, "the tasks and the lock were made before %s" % due)
    frame = p.window(procedure=FRAME)

    # The task runs at its minute: its script's Wait is under way, the warning up.
    wait_for(lambda: [r for r in s.records("SCHEDULE") if "Unpack the photos" in r["Description"]
                      and r["LastRunDate"] not in ("", "0")], max(10, due_moment(due) - time.time() + 30),
             what="the script's task to run")
    wait_for(lambda: boxes(p, WARNING), 20, what="the advance warning")
    warning = boxes(p, WARNING)[0]

    program = backup_program(s, p, frame, "alt+r", backup)
    result_box(s, program, "is running a script, whose steps the restore would cut")
    retry(s, program, photos)
    result_box(s, program, "it holds no data file of Orvane")
    program.wait_exit(15)

    # ov98 went on: the same frame, nothing restored, and the Unzip step runs after the Wait.
    wait_for(lambda: os.path.exists(os.path.join(unpacked, "photo.jpg")), 40,
             what="the script's Unzip step to run after its Wait")
    with open(os.path.join(unpacked, "photo.jpg")) as f:
        check(f.read() == "photo of photos.zip", "the photos came out of their archive")
    check(p.running() and p.window(procedure=FRAME, shot=False)["winid"] == frame["winid"],
          "ov98 did not start anew")
    # The backup was made before the tasks: restored, it would have none.
    kept = sorted(r["Description"].strip() for r in s.records("SCHEDULE"))
    check("Meeting" in kept and "Unpack the photos" in kept, "the refused restores changed no record: %s" % kept)
    row = listed(p, "Unpack the photos")
    check(row and "failed" not in row.get("Description", ""), "the task's run is not marked failed: %s" % row)

    # The script is done; the warning, still open, holds the restore back and stays.
    check(boxes(p, WARNING) and boxes(p, WARNING)[0]["winid"] == warning["winid"], "the warning is still open")
    program = backup_program(s, p, frame, "alt+r", backup)
    result_box(s, program, "is waiting: one of its windows or notices for an answer")
    s.click_control(program.window(procedure="Main", timeout=20), "?Cancel")
    program.wait_exit(15)
    check(boxes(p, WARNING) and boxes(p, WARNING)[0]["winid"] == warning["winid"],
          "the warning is still there after the refused restore")
    check(p.window(procedure=FRAME, shot=False)["winid"] == frame["winid"], "ov98 did not start anew")
    s.shoot("warning kept through the restore", 0)
    exit_program(s, p)


def three_unzips(s):
    """Three tasks due the same minute, each one Unzip Files step: A restores ov98's own data folder
    from a zip of photos (no data file), B and C unzip photos elsewhere. A's restore is refused, and
    its run is marked failed with the reason whole in the event log; B and C unzip, unmarked."""
    p, frame = first_start(s)
    log_events(s, p, frame)
    # Chosen as the first task's time is typed: two tasks more to make, each about as long.
    due = later(10, forms_after=2)
    wrong = photos_zip(s, "wrong.zip")
    unzip_task(s, p, frame, "A restore", due, wrong, s.data)
    targets = {}
    for name in ("B", "C"):
        targets[name] = os.path.join(s.home, "unzipped " + name)
        unzip_task(s, p, frame, name + " unzip", due, photos_zip(s, name + ".zip"), targets[name])
    due = due()
    check(time.time() < due_moment(due), "the tasks were stored before their time %s" % due)
    frame = p.window(procedure=FRAME)

    row = wait_for(lambda: (lambda r: r if r and "(Unzip failed!)" in r.get("Description", "") else None)(
        listed(p, "A restore")), max(20, due_moment(due) - time.time() + 90),
        what="the list to show A's run failed; it shows %s" % listed(p, "A restore"))
    check(row.get("Last Run"), "the list shows when A's failed run was: %s" % row)
    for name, target in targets.items():
        wait_for(lambda: os.path.exists(os.path.join(target, "photo.jpg")), 30, what="%s's unzip" % name)
        with open(os.path.join(target, "photo.jpg")) as f:
            check(f.read() == "photo of %s.zip" % name, "%s's photos came out of its archive" % name)
        row = listed(p, name + " unzip")
        check(row and "failed" not in row.get("Description", "") and row.get("Last Run"),
              "%s ran and is not marked failed: %s" % (name, row))
    check(not os.path.exists(os.path.join(s.data, "photo.jpg")), "nothing of the wrong archive reached the data folder")
    check(p.window(procedure=FRAME, shot=False)["winid"] == frame["winid"], "ov98 did not start anew")
    s.shoot("three unzips marked as they ended", 0)

    lines = event_log_lines(s, p, frame)
    at = [i for i, line in enumerate(lines) if "Unzip failed:" in line]
    check(len(at) == 1, "the event log tells A's failure once: %s" % lines)
    told = lines[at[0]].split("Unzip failed:", 1)[1]
    for line in lines[at[0] + 1:]:
        if "(continued)" not in line:
            break
        told += " " + line.split("(continued)", 1)[1].strip()
    told = " ".join(told.split())
    print("event log: %s" % told)
    for part in ("The archive %s cannot be restored into" % wrong, "it holds no data file of Orvane",
                 "Nothing was restored.", "(exit code 1)"):
        check(part in told, "the event log gives the reason whole, %r among it: %r" % (part, told))
    exit_program(s, p)
