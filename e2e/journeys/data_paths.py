"""Data folders and files a user may have: a folder whose path holds spaces and letters beyond
ASCII, and a data file that is a symbolic link to a file kept elsewhere. ov98 works in them as in
any other: a to-do is stored where the user looks for it and is there at the next start."""

import os

from harness import check
from journeys.common import exit_program, first_start, menu, start_again, wait_records_file
from journeys.records import add_todo, row_with


def run(s):
    p, frame = first_start(s)
    wait_records_file(s)
    exit_program(s, p, frame)
    # The folder moved where the user keeps it, and named to the user's taste.
    folder = os.path.join(s.tmp, "Mes données", "Tâches du jour")
    os.makedirs(os.path.dirname(folder))
    os.rename(s.data, folder)
    p, frame = start_again(s, "PATH=" + folder)
    add_todo(s, p, frame, "Coffee at 10", 1)
    exit_program(s, p)
    check([r["ToDo"].strip() for r in s.records("TODO", folder)] == ["Coffee at 10"], "the to-do is stored whole")
    p, frame = start_again(s, "PATH=" + folder)
    menu(s, p, frame, "View", "To Do List")
    row_with(p, "BrowseToDoList", "Coffee at 10")


def symlinked_file(s):
    p, frame = first_start(s)
    wait_records_file(s)
    exit_program(s, p, frame)
    # The user keeps the file elsewhere and links it into the data folder.
    kept = os.path.join(s.tmp, "kept")
    os.makedirs(kept)
    data = os.path.join(s.data, "RO97.ZEZ")
    os.rename(data, os.path.join(kept, "RO97.ZEZ"))
    os.symlink(os.path.join(kept, "RO97.ZEZ"), data)
    p, frame = start_again(s)
    add_todo(s, p, frame, "Through the link", 1)
    exit_program(s, p)
    check(os.path.islink(data), "the link is still a link")
    check([r["ToDo"].strip() for r in s.records("TODO", kept)] == ["Through the link"],
          "the to-do is in the file the link points to")
