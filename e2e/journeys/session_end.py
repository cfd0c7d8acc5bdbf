"""The end of a session: SIGTERM (what a logout sends first) to a running ov98 with a window open
ends it by itself, its data closed as a normal exit closes it: the window and the frame closed,
the exit noted, every data file's write-ahead log emptied into it."""

import os
import signal

from harness import check
from journeys.common import first_start, menu


def sigterm_with_window_open(s):
    p, frame = first_start(s)
    menu(s, p, frame, "View", "To Do List")
    p.window(procedure="BrowseToDoList")
    p.proc.send_signal(signal.SIGTERM)
    code = p.wait_exit(30)
    check(code == 0, "ov98 ended by itself with exit code 0, not %s (killed by its deadline: -15)" % code)
    # The last connection to a data file empties its write-ahead log (the file stays, empty).
    wals = {n: os.path.getsize(os.path.join(s.data, n)) for n in os.listdir(s.data) if n.endswith("-wal")}
    check("RO97.ZEZ-wal" in wals, "the data file was opened with its write-ahead log: %s" % sorted(os.listdir(s.data)))
    check(not [n for n, size in wals.items() if size], "every data file was closed: its log emptied: %s" % wals)
    with open(os.path.join(s.data, "MUTEX.TMP"), encoding="latin-1") as f:
        check("Normal Exit=True" in f.read(), "the exit is noted as a normal one")

