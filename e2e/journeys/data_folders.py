"""Data folders as a user has them: each folder is a program of its own (a second folder started
beside a running one runs its own tasks, under its own title), a folder named on the command line is
the folder worked in or none at all, and a folder with a long path keeps all its files in it."""

import os
import time

from harness import check, wait_for
from journeys.common import DATA_DIALOG_TITLE, FRAME, exit_program, first_start, start_again, wait_records_file
from journeys.reminders import click_box_button, due_moment
from journeys.runs_once import counting_program_task, run_count
from journeys.tasks import later
from journeys.unanswered_boxes import box_text, boxes

NEW_DATA = "Application data will be created"


def answer_box(s, p, title, caption, words):
    """The box `title` of `p`, checked to say `words`, answered with `caption`."""
    box = wait_for(lambda: boxes(p, title), 20, what="the box %r" % title)[0]
    check(words in box_text(box), "the box %r says %r: %r" % (title, words, box_text(box)))
    s.shoot_window(box)
    s.activate(box)
    click_box_button(s, box, caption)


def two_folders_each_run(s):
    """ov98 runs on a folder; started on a second, empty one it asks before making the data there
    and runs beside the first, each with its own tasks, each title naming its folder."""
    a, frame_a = first_start(s)
    wait_records_file(s)
    second = os.path.join(s.tmp, "Orvane", "second")  # beside the first, much of the path in common
    os.makedirs(second)
    second = os.path.realpath(second)
    b = s.start("ov98", "PATH=" + second)
    answer_box(s, b, NEW_DATA, "Yes", second)
    frame_b = b.window(procedure=FRAME, timeout=20)
    check(a.running() and b.running(), "both programs run")
    check(second in frame_b["title"], "the second title names its folder: %r" % frame_b["title"])
    # The first, on the folder its first start chose and saved, names its folder as well.
    first = "(%s)" % os.path.realpath(s.data)
    wait_for(lambda: first in a.window(procedure=FRAME, shot=False)["title"], 10,
             what="the first title to name its folder %s" % first)
    check(s.data not in frame_b["title"], "the second title does not name the first folder: %r" % frame_b["title"])
    check(os.path.exists(os.path.join(second, "RO97.ZEZ")), "the second folder holds its own data file")

    runs_a, runs_b = os.path.join(s.home, "runs-a.txt"), os.path.join(s.home, "runs-b.txt")
    # Chosen as the first task's time is typed: the second task's form takes about as long again.
    due = later(15, forms_after=1)
    counting_program_task(s, a, "In the first folder", due, runs_a)
    counting_program_task(s, b, "In the second folder", due, runs_b)
    due = due()
    check(time.time() < due_moment(due) - 3, "the tasks were made before %s" % due)
    wait_for(lambda: run_count(runs_a) and run_count(runs_b), due_moment(due) - time.time() + 90,
             what="both folders' tasks to run")
    check([r["Description"].strip() for r in s.records("SCHEDULE")] == ["In the first folder"],
          "the first folder holds its task alone")
    check([r["Description"].strip() for r in s.records("SCHEDULE", second)] == ["In the second folder"],
          "the second folder holds its task alone")

    # A start on either folder again reaches the program of that folder and ends.
    for folder, program in ((s.data, a), (second, b)):
        again = s.start("ov98", "PATH=" + folder, wait=False)
        check(again.wait_exit(20) == 0, "a start on %s handed over and ended" % folder)
        check(program.running(), "the program of %s still runs" % folder)
    exit_program(s, b, frame_b)
    exit_program(s, a, frame_a)
    check(run_count(runs_a) == 1 and run_count(runs_b) == 1, "each task ran once")


def named_folder_or_none(s):
    """After a first start saved its folder, a start naming an empty folder asks before making
    anything there: declined, it ends and the folder stays empty; a folder that does not exist is
    refused with a word; neither works in the saved folder in its place."""
    p, frame = first_start(s)
    wait_records_file(s)
    exit_program(s, p, frame)
    before = sorted(os.listdir(s.data))

    empty = os.path.join(s.tmp, "empty folder")
    os.makedirs(empty)
    empty = os.path.realpath(empty)
    p = s.start("ov98", "PATH=" + empty)
    answer_box(s, p, NEW_DATA, "No", empty)
    check(p.wait_exit(20) == 0, "declined, the program ends")
    check(os.listdir(empty) == [], "nothing was made in the empty folder: %s" % os.listdir(empty))

    missing = os.path.join(s.tmp, "not there")
    p = s.start("ov98", "PATH=" + missing)
    answer_box(s, p, "Orvane", "OK", missing)
    check(p.wait_exit(20) == 1, "a folder that cannot be used ends the program with an error")
    check(not os.path.exists(missing), "the missing folder was not made")
    check(sorted(os.listdir(s.data)) == before, "the saved folder was not worked in: %s" % os.listdir(s.data))

    # Accepted, the empty folder is the one worked in, and the title says so.
    p = s.start("ov98", "PATH=" + empty)
    answer_box(s, p, NEW_DATA, "Yes", empty)
    frame = p.window(procedure=FRAME, timeout=20)
    check(empty in frame["title"], "the title names the folder worked in: %r" % frame["title"])
    wait_for(lambda: os.path.exists(os.path.join(empty, "RO97.ZEZ")), 10, what="the data file in the folder asked for")
    exit_program(s, p, frame)
    p, frame = start_again(s, "PATH=" + empty)  # no question once the data is there
    check(empty in frame["title"], "the title names the folder worked in: %r" % frame["title"])
    exit_program(s, p, frame)


def path_of(base, length, letter):
    """`base` followed by folder names of `letter` (none past 100 bytes) up to `length` bytes."""
    needed = length - len(base.encode())
    count = (needed + 100) // 101
    sizes = [(needed - count) // count] * count
    sizes[0] += (needed - count) - sum(sizes)
    path = os.path.join(base, *(letter * n for n in sizes))
    check(len(path.encode()) == length, "the path is %d bytes, not %d" % (len(path.encode()), length))
    return path


def question(p):
    """The folder question, once it shows (not a box of the same title)."""
    return wait_for(lambda: [w for w in p.windows(title=DATA_DIALOG_TITLE) if w["title"].startswith(DATA_DIALOG_TITLE)
                             and w["class"] != "QMessageBox" and w["visible"]], 20, what="the folder question")[0]


def long_path(s):
    """A data folder whose path is 300 bytes holds every file the program makes, across ticks and
    a restart; one past the longest a data folder can have is refused at the folder question, and
    nothing is made in it."""
    # A name cut at 255 bytes would lead to the parent, which ends at byte 254.
    parent = path_of(os.path.join(s.tmp, "a-rather-long-folder-name"), 254, "p")
    folder, too_long = path_of(parent, 300, "d"), path_of(parent, 600, "e")
    os.makedirs(folder)
    os.makedirs(too_long)
    config = os.path.join(s.env["XDG_CONFIG_HOME"], "orvane")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "OV98.INI"), "a") as ini:
        ini.write("[Settings]\nLogEvents=1\n")  # the event log on, from the first start
    p = s.start("ov98")
    s.activate(question(p))
    s.type(too_long)
    s.key("Return")
    answer_box(s, p, DATA_DIALOG_TITLE, "OK", "600 bytes")
    s.activate(question(p))  # asked again
    s.type(folder)
    s.key("Return")
    frame = p.window(procedure=FRAME, timeout=30)
    time.sleep(5)  # ticks of the frame's timer, which keeps the current folder on the data folder
    exit_program(s, p, frame)
    p, frame = start_again(s)
    time.sleep(3)
    exit_program(s, p, frame)

    made = sorted(os.listdir(folder))
    for name in ("RO97.ZEZ", "OVCLPBRD.TPS", "POSITION.INI", "OV_EVENT.LOG", "MUTEX.TMP"):
        check(name in made, "%s is in the data folder: %s" % (name, made))
    beside = sorted({os.path.relpath(folder, parent).split("/")[0], os.path.relpath(too_long, parent).split("/")[0]})
    check(sorted(os.listdir(parent)) == beside, "nothing was made in the parent: %s" % os.listdir(parent))
    check(os.listdir(too_long) == [], "nothing was made in the folder refused: %s" % os.listdir(too_long))
    log = open(os.path.join(folder, "OV_EVENT.LOG"), encoding="latin-1").read()
    check("Started" in log, "the event log tells of the start: %r" % log[:200])
