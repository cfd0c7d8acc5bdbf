"""How long the main program leaves its frame unanswering while a user works on a large folder.

    /usr/bin/python3 bench/frame_gaps.py BUILD_DIR [TASKS] [OUT_DIR]

ov98 runs under Xvfb with openbox (the end-to-end harness, e2e/harness.py) on a data folder filled
with TASKS recurring tasks (100,000 by default; e2e_fill). The actions are X mouse and key events
(xdotool). Beside them a probe asks the program all the time for an answer through its own event
loop (a request on its inspection socket, answered on the GUI thread between the X events it
takes) and keeps the times of the answers. For each action the longest gap between two answers is
printed, with the time the action took and the ceiling it is held to (0.2 s at 100,000 tasks, 2 s
beyond). (Qt's answer to the window manager's _NET_WM_PING did not come back to a second client
under Xvfb here, so the frame's own loop is asked instead.)

  first start     the folder's first start (the default holidays are added and rolled, their
                  effect on the tasks worked out in the first ticks), from the frame shown on
  import          as many tasks again with advance warnings that have passed, written by another
                  program (as an import does), then the ticks that mark them
  open list       the schedule list opened (View > Schedule), the start-up list closed first
  sort Time       a click on the list's Time header (the day's tasks sorted by time, a column no
                  key leads), then Date again

OV_E2E_FILL names another e2e_fill (one that makes tasks) for timing an older build of ov98.

Not timed here (they need windows the benchmark cannot drive without a printer or a dialog of
its own): Reschedule All and the reports; bench/scheduler_data_bench and bench/report_bench time
their work, and the windows they run in answer between slices of it.
"""

import os
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from harness import Session, control, wait_for  # noqa: E402
from journeys.common import DATA_DIALOG_TITLE, FRAME, menu  # noqa: E402


# -- the probe: a round trip through the program's event loop ------------------------------------

class Probe:
    """Asks the program something all the time on its inspection socket (OV_INSPECT), which the
    program answers on its GUI thread between events, as it answers the X server's events: an
    answer is a moment the frame answered. A request it does not know ("ping") is answered at once
    without looking at any window. answers() are the monotonic times of the answers."""

    def __init__(self, socket_path):
        self.path = socket_path
        self.times = []
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopping:
            try:
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as c:
                    c.settimeout(300)
                    c.connect(self.path)
                    c.sendall(b"ping\n")
                    while c.recv(4096):
                        pass
                with self.lock:
                    self.times.append(time.monotonic())
            except OSError:
                time.sleep(0.01)
            time.sleep(0.005)

    def longest_gap(self, start, end):
        """The longest time in [start, end] without an answer (the wait for the first answer
        after `end` counts up to it)."""
        with self.lock:
            inside = [t for t in self.times if start <= t <= end]
            after = [t for t in self.times if t > end]
        marks = [start] + inside + ([after[0]] if after else [end])
        return max(b - a for a, b in zip(marks, marks[1:]))

    def answered_after(self, moment, timeout=300):
        """Waits until an answer later than `moment` came (the program answers again)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                if self.times and self.times[-1] > moment:
                    return True
            time.sleep(0.01)
        return False

    def stop(self):
        self.stopping = True
        self.thread.join(5)


# -- the actions ---------------------------------------------------------------------------------

def fill(s, kind, count):
    started = time.monotonic()
    filler = os.environ.get("OV_E2E_FILL") or os.path.join(s.e2e_dir, "e2e_fill")
    done = subprocess.run([filler, s.data, kind, str(count)], env=s.env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=1800)
    if done.returncode != 0:
        raise RuntimeError("e2e_fill: " + done.stderr.decode(errors="replace"))
    return time.monotonic() - started


def list_control(p, procedure):
    w = p.window(procedure=procedure, shot=False, timeout=60)
    for c in w["controls"]:
        if c.get("visible") and "headers" in c:
            return w, c
    raise RuntimeError("no list in " + procedure)


def header_cell(c, name):
    for h, cell in zip(c["headers"], c["header_cells"]):
        if h.strip().lstrip("<>").strip() == name:
            return c["x"] + cell["x"] + min(cell["w"], 60) // 2, c["y"] + 8
    raise RuntimeError("no column %r: %s" % (name, c["headers"]))


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    build = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    out = sys.argv[3] if len(sys.argv) > 3 else os.path.join(build, "bench-out", "frame_gaps")
    ceiling = 0.2 if count <= 100000 else 2.0
    results = []

    with Session("frame_gaps", build, out) as s:
        print("filling %d tasks: %.1f s" % (count, fill(s, "tasks", count)), flush=True)
        load = os.getloadavg()[0]
        p = s.start("ov98")
        dialog = p.window(title=DATA_DIALOG_TITLE, timeout=60)
        s.activate(dialog)
        s.type(s.data)
        s.key("Return")
        frame = p.window(procedure=FRAME, timeout=120, shot=False)
        probe = Probe(p.socket_path)

        def measure(name, action, settle):
            start = time.monotonic()
            action()
            # The work an action starts runs on in ticks and events after it: the probe goes on
            # for `settle` seconds, then until the frame answers.
            time.sleep(settle)
            end = time.monotonic()
            probe.answered_after(end)
            gap = probe.longest_gap(start, end)
            results.append((name, gap, end - start))
            print("%-12s longest gap %6.3f s  (over %5.1f s)  %s" %
                  (name, gap, end - start, "ok" if gap <= ceiling else "OVER %.1f s" % ceiling), flush=True)

        # The first start: the frame is shown; its first ticks do the holidays' upkeep.
        measure("first start", lambda: None, 6)
        listed = p.window(procedure="BrowseSchedule", shot=False, timeout=60)

        def sort_by(column):
            w, c = list_control(p, "BrowseSchedule")
            s.click(*header_cell(c, column))
        measure("sort Time", lambda: sort_by("Time"), 3)
        measure("sort Date", lambda: sort_by("Date"), 3)

        def reopen():
            s.click_control(listed, "?Close")
            p.gone(procedure="BrowseSchedule", timeout=60)
            menu(s, p, p.window(procedure=FRAME, shot=False), "View", "Schedule")
            p.window(procedure="BrowseSchedule", shot=False, timeout=60)
        measure("open list", reopen, 2)

        measure("import", lambda: fill(s, "warned", count), 15)
        probe.stop()
        p.stop()

    print("load average %.1f at the start (1 min), %d tasks, ceiling %.1f s" % (load, count, ceiling))
    return 0 if all(gap <= ceiling for _, gap, _ in results) else 1


if __name__ == "__main__":
    sys.exit(main())
