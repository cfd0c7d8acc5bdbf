"""How long the main program leaves its frame unanswering while a user works on a large folder.

    /usr/bin/python3 bench/frame_gaps.py BUILD_DIR [TASKS] [OUT_DIR]

ov98 runs under Xvfb with openbox (the end-to-end harness, e2e/harness.py) on a data folder filled
with TASKS recurring tasks (100,000 by default; e2e_fill). The actions are X mouse and key events
(xdotool). Beside them a second X client (bench/frame_ping) pings the frame's window all the time
as a window manager does (_NET_WM_PING; the program answers it from its GUI thread as it takes
its X events) and keeps the times of the answers. For each action the longest gap between two answers is
printed, with the time the action took and the ceiling it is held to (0.2 s up to 100,000 tasks,
0.5 s beyond).

  frame shown     from the data folder's answer to the frame on the screen (the start-up check
                  of a large data file reads it through beside the work, after the start)
  first start     the folder's first start (the default holidays are added and rolled, their
                  effect on the tasks worked out in slices behind the first ticks), from the
                  frame shown on to the end of that holiday pass (its days no longer kept with
                  the folder's settings): the pass is held to 60 s as well
  sort            a click on each column's header of the start-up list, then of the schedule
                  list opened again (columns no key leads among them); the frame and the list
                  maximised first when some columns lie out of sight
  open            the schedule list (View > Schedule, the start-up list closed first), the
                  explorer, the to-do list, the contacts and the holidays opened; the explorer's
                  columns sorted
  Reschedule All  Tools > Reschedule All, OK on the moment offered, up to its window gone (the
                  schedule list sorted by Time first, a column no key leads, timed on its own)
  import          as many tasks again (FRAME_GAPS_IMPORT) with advance warnings that have passed,
                  written by another program (as an import does), then the ticks that mark them
  report made     the report program's Brief Schedule of every task, printed without the
                  preview: from the preview question's No to the print dialog (the report made)
  report to PDF   then from the print dialog's Return to the file saved; the report program's
                  frame is pinged through both
  daily upkeep    ov98 started again on the folder with a holiday dated yesterday (e2e_fill
                  pastholidays), as on the day after it fell: the upkeep moves it on a year and
                  the tasks that follow it are worked out again behind the first ticks; from the
                  frame shown on

FRAME_GAPS_DURING=1 times, in place of the first start alone, Reschedule All during it: the five
lists opened while the holiday pass runs (the Holidays list must show its rows meanwhile), then
Tools > Reschedule All and OK on the moment offered; its progress window must come within 1 s of
the OK, and the pass must end without a box (the moment the program offered is honoured). The
rest of the actions follow as usual (Reschedule All once more among them).

After the last Reschedule All the program is left alone for FRAME_GAPS_AFTER seconds (600 by
default, 0 for none), its resident memory printed each minute beside the goal: within a tenth of
what it was before the first start's frame came, 10 minutes after the pass. The tasks the pass put
just past its moment fall due meanwhile: their reminders are closed as they come (as a user at the
desk does), and their number is printed beside the memory; the longest gap of that time is
printed and held to the ceiling as an action's (the pass's moment is two minutes ahead or more:
at 100,000 tasks the first reminders came some four minutes after the pass, so that
FRAME_GAPS_AFTER=400 sees a hundred of them); the last reading is taken once those
open at that moment are closed, and taken again while any came as it was read. Where the memory is
(heap, X images, code and files, data files) is printed at the start and at the end.

FRAME_GAPS_MALLOC_INFO=PREFIX writes the heap's account of itself (per arena) at the start, after
the pass and at the end to PREFIX-start.xml, PREFIX-pass.xml and PREFIX-end.xml (through gdb), and
the process's maps with their resident sizes beside them (PREFIX-start.smaps...).

FRAME_GAPS_SLOW_MS=MS lowers (or raises) the length from which ov98 writes an event to its log
(100 ms by default); the events over it are summed up at the end.

FRAME_GAPS_FILLED names a folder where the filled data file is kept between runs (filled once a
day, copied into each run); FRAME_GAPS_ONLY=sort,open,reschedule,import,report,upkeep picks actions (the
first start is always timed); FRAME_GAPS_WHERE=1 prints each action's six longest gaps and where
they began (seconds after the action's start). OV_E2E_FILL names another e2e_fill (one that makes tasks) for timing
an older build of ov98.

Beside each action's gap the program's resident memory is printed: before the action, the highest
while it ran and after it (sampled from /proc every 20 ms, after the action's settle).
"""

import os
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from harness import Failure, Session, control, wait_for  # noqa: E402
from journeys.common import DATA_DIALOG_TITLE, FRAME, menu  # noqa: E402
from journeys.window_sizes import toggled  # noqa: E402


# -- the probe: a round trip through the program's event loop ------------------------------------

class Probe:
    """Pings the frame's X window as a window manager does (_NET_WM_PING, sent by bench/frame_ping,
    a second X client): the toolkit answers it from the program's GUI thread when that thread
    takes its X events, so an answer is a moment the frame answered the user. One ping is out at
    a time, the next 5 ms after an answer. answers() are the monotonic times of the answers."""

    def __init__(self, pinger, winid, env):
        self.times = []
        self.ended = None
        self.lock = threading.Lock()
        self.proc = subprocess.Popen([pinger, str(winid)], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        if not self.answered_after(0, timeout=60):
            raise RuntimeError("the frame does not answer the window manager's ping")

    def _run(self):
        for line in self.proc.stdout:
            try:
                moment = float(line)
            except ValueError:
                continue
            with self.lock:
                self.times.append(moment)
        # The window is gone (or the pinger stopped): no gap is counted after its last answer.
        with self.lock:
            self.ended = time.monotonic()

    def longest_gap(self, start, end):
        """The longest time in [start, end] without an answer (the wait for the first answer
        after `end` counts up to it)."""
        with self.lock:
            if self.ended is not None and self.times:
                end = min(end, max(self.times[-1], start))
            inside = [t for t in self.times if start <= t <= end]
            after = [t for t in self.times if t > end]
        marks = [start] + inside + ([after[0]] if after else [end])
        if os.environ.get("FRAME_GAPS_WHERE"):
            top = sorted(((b - a, a - start) for a, b in zip(marks, marks[1:])), reverse=True)[:6]
            print("  gaps: " + ", ".join("%.3f s at %.1f s" % g for g in top), flush=True)
        return max(b - a for a, b in zip(marks, marks[1:]))

    def answered_after(self, moment, timeout=300):
        """Waits until an answer later than `moment` came (the program answers again)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                if self.times and self.times[-1] > moment:
                    return True
                if self.ended is not None:
                    return False
            time.sleep(0.01)
        return False

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.thread.join(5)


class Resident:
    """Samples a process's resident memory (VmRSS, in MB) every 20 ms on a thread of its own."""

    def __init__(self, pid):
        self.pid = pid
        self.samples = []  # (monotonic time, MB)
        self.lock = threading.Lock()
        self.stopped = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def now(self):
        try:
            with open("/proc/%d/status" % self.pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1]) / 1024.0
        except OSError:
            pass
        return None

    def _run(self):
        while not self.stopped:
            mb = self.now()
            if mb is None:
                return
            with self.lock:
                self.samples.append((time.monotonic(), mb))
            time.sleep(0.02)

    def between(self, start, end):
        """Before (the last sample at or before start), the peak in [start, end], and now."""
        with self.lock:
            before = [mb for t, mb in self.samples if t <= start]
            inside = [mb for t, mb in self.samples if start <= t <= end]
        now = self.now()
        before = before[-1] if before else (inside[0] if inside else 0.0)
        return before, max(inside + [before, now or 0.0]), now or 0.0

    def stop(self):
        self.stopped = True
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


def header_point(c, cell):
    """Where a header cell is clicked (the cells are placed on the screen, as the list is); None
    when that lies past the list's right edge (the column is scrolled out of sight)."""
    x = cell["x"] + min(cell["w"], 60) // 2
    return (x, c["y"] + 8) if x < c["x"] + c["w"] - 4 else None


def header_cell(c, name):
    for h, cell in zip(c["headers"], c["header_cells"]):
        if h.strip().lstrip("<>").strip() == name:
            point = header_point(c, cell)
            if point is None:
                raise RuntimeError("column %r lies past the list's edge" % name)
            return point
    raise RuntimeError("no column %r: %s" % (name, c["headers"]))


def filled_folder(s, count):
    """The data file of `count` tasks: made once into $FRAME_GAPS_FILLED (a folder kept between
    runs, as filling a million tasks takes minutes) and copied into the session's data folder, or
    filled there when no such folder is named. The copy has had no first start: its holidays are
    added when ov98 first opens it."""
    keep = os.environ.get("FRAME_GAPS_FILLED")
    if not keep:
        return fill(s, "tasks", count)
    keep = os.path.join(keep, str(count))
    data_file = os.path.join(keep, "RO97.ZEZ")
    started = time.monotonic()
    # The filler dates the tasks from its day: a file filled on an earlier day has them due at once.
    if os.path.exists(data_file) and time.localtime(os.path.getmtime(data_file))[:3] != time.localtime()[:3]:
        for name in os.listdir(keep):
            os.remove(os.path.join(keep, name))
    if not os.path.exists(data_file):
        os.makedirs(keep, exist_ok=True)
        filler = os.environ.get("OV_E2E_FILL") or os.path.join(s.e2e_dir, "e2e_fill")
        subprocess.run([filler, keep, "tasks", str(count)], env=s.env, check=True, timeout=3600)
    shutil.copyfile(data_file, os.path.join(s.data, "RO97.ZEZ"))
    os.chmod(os.path.join(s.data, "RO97.ZEZ"), 0o600)
    return time.monotonic() - started


def filled_holiday(s):
    """The date (a day number) of the holiday e2e_fill pastholidays made, or None."""
    for h in s.records("HOLIDAYS"):
        if h.get("Holiday", "").strip() == "Filled holiday 1":
            return int(h["HolidayDate"])
    return None


def holiday_pass_pending(s):
    """Whether the first start's holiday pass is still to come or to end: the folder has no
    holidays yet, or their days are still kept with its settings (the pass's last step takes them
    away in its transaction)."""
    try:
        if not s.records("HOLIDAYS"):
            return True
        return any(r.get("DataType", "").strip().upper().startswith("HOLPASS") and r.get("DataValue", "").strip()
                   for r in s.records("CONFIGURATION"))
    except Failure:
        return True  # the holidays' table is not made yet


def wait_for_holiday_pass(s, timeout=3600):
    """Waits until the holiday pass has ended; the moment it was seen to (read every 0.5 s)."""
    wait_for(lambda: not holiday_pass_pending(s), timeout, interval=0.5, what="the end of the holiday pass")
    return time.monotonic()


def where_memory(pid):
    """The resident memory of a process by kind (MB): its heaps and other private memory, the
    data files' pages the engine holds (in a region of their own), the X images it shares with the
    server, the code and files it maps, the data files' maps."""
    kinds = {"heap": 0, "engine pages": 0, "X images": 0, "code and files": 0, "data files": 0}
    kind = None
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                head = line.split()
                if head and "-" in head[0] and len(head) >= 5 and ":" in head[3]:
                    name = head[5] if len(head) > 5 else ""
                    low, high = (int(a, 16) for a in head[0].split("-"))
                    kind = ("data files" if name.endswith((".ZEZ", "-shm", "-wal")) else
                            # shared with the X server: a window's image (MIT-SHM)
                            "X images" if name.startswith(("/SYSV", "/memfd:xorg")) or "shm" in name else
                            "code and files" if name.startswith("/") else
                            # the data layer's region for the engine's pages (4 GiB of
                            # addresses, less where a neighbour joined it); a heap of a thread
                            # takes 64 MiB of addresses
                            "engine pages" if high - low >= 1 << 30 else "heap")
                elif head and head[0] == "Rss:" and kind:
                    kinds[kind] += int(head[1]) / 1024.0
    except OSError:
        pass
    return ", ".join("%s %.1f" % item for item in kinds.items())


def dump_malloc_info(pid, where):
    """FRAME_GAPS_MALLOC_INFO=PREFIX: the heap's own account of itself (glibc's malloc_info, per
    arena) written to PREFIX-WHERE.xml through gdb; a diagnostic, the process stops a moment."""
    prefix = os.environ.get("FRAME_GAPS_MALLOC_INFO")
    if not prefix or not shutil.which("gdb"):
        return
    path = "%s-%s.xml" % (prefix, where)
    try:
        shutil.copyfile("/proc/%d/smaps" % pid, "%s-%s.smaps" % (prefix, where))
    except OSError:
        pass
    with open(path + ".log", "w") as log:
        # The program as it runs, even where a build has replaced its file since.
        subprocess.run(["gdb", "/proc/%d/exe" % pid, "-p", str(pid), "-batch", "-nx",
                        "-ex", 'set $f = (void *) fopen("%s", "w")' % path,
                        "-ex", "call (int) malloc_info(0, $f)", "-ex", "call (int) fclose($f)"],
                       stdout=log, stderr=subprocess.STDOUT, timeout=120)


def close_reminders(s, p):
    """Closes the reminders (and the boxes of tasks past the reminders' number) the program shows,
    as a user does; the number closed."""
    closed = 0
    for w in p.windows():
        try:
            if w.get("procedure") == "ShowMessageNormal":
                s.click_control(w, "?Close")
            elif w["class"] == "QMessageBox":
                s.activate(w)
                s.key("Return")
            else:
                continue
            closed += 1
        except Failure:
            pass  # gone meanwhile, or under another: the next look closes it
    return closed


def goal(ok):
    return "ok" if ok else "OVER"


def headers(c):
    return [h.strip().lstrip("<>").strip() for h in c["headers"] if h.strip().lstrip("<>").strip()]


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    build = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    out = sys.argv[3] if len(sys.argv) > 3 else os.path.join(build, "bench-out", "frame_gaps")
    only = set(os.environ.get("FRAME_GAPS_ONLY", "").split(",")) - {""}
    # The goals: the frame answers within these however large the folder; the first start's holiday
    # pass is over within PASS_GOAL; Reschedule All's window comes within WINDOW_GOAL of its OK;
    # the memory is back within MEMORY_GOAL of the start, AFTER seconds after the last pass.
    ceiling = 0.2 if count <= 100000 else 0.5
    PASS_GOAL, WINDOW_GOAL, MEMORY_GOAL = 60.0, 1.0, 0.10
    during = bool(os.environ.get("FRAME_GAPS_DURING"))
    after = float(os.environ.get("FRAME_GAPS_AFTER", "600"))
    results = []
    missed = []  # goals other than the gaps that were not met

    with Session("frame_gaps", build, out) as s:
        print("data file of %d tasks: %.1f s" % (count, filled_folder(s, count)), flush=True)
        load = os.getloadavg()[0]
        # Events that hold the program up longer than a tenth of a second are written to its log.
        p = s.start("ov98", env={"OV_SLOW_EVENTS": os.environ.get("FRAME_GAPS_SLOW_MS", "100")})
        dialog = p.window(title=DATA_DIALOG_TITLE, timeout=60)
        s.activate(dialog)
        s.type(s.data)
        asked = time.monotonic()
        s.key("Return")
        frame = p.window(procedure=FRAME, timeout=600, shot=False)
        shown = time.monotonic()
        print("%-24s %6.2f s from the data folder's answer to the frame" % ("frame shown", shown - asked), flush=True)
        probe = Probe(os.path.join(build, "bench", "frame_ping"), frame["winid"], s.env)
        resident = Resident(p.proc.pid)

        def measure(name, action, settle, wanted=True, start=None, probe=probe, ceiling=ceiling, resident=resident):
            if not wanted:
                return
            start = start or time.monotonic()
            action()
            # The work an action starts runs on in ticks and events after it: the probe goes on
            # for `settle` seconds, then until the frame answers.
            time.sleep(settle)
            end = time.monotonic()
            probe.answered_after(end)
            gap = probe.longest_gap(start, end)
            results.append((name, gap, end - start))
            print("%-24s longest gap %6.3f s  (over %6.1f s)  %s" %
                  (name, gap, end - start, "ok" if gap <= ceiling else "OVER %.1f s" % ceiling), flush=True)
            if resident:
                print("%-24s resident %.0f MB before, %.0f MB at the peak, %.0f MB after" %
                      ("", *resident.between(start, end)), flush=True)

        def want(name):
            return not only or name in only

        start_mb = resident.now() or 0.0
        print("%-24s %.0f MB (%s)" % ("memory at the start", start_mb, where_memory(p.proc.pid)), flush=True)
        dump_malloc_info(p.proc.pid, "start")

        def open_five():
            for procedure, path in (("BrowseSchedule", ("View", "Schedule")),
                                    ("ExploreSchedule", ("View", "Schedule Explorer")),
                                    ("BrowseToDoList", ("View", "To Do List")), ("BrowseContacts", ("View", "Contacts")),
                                    ("BrowseHolidays", ("Tools", "Holidays"))):
                if not [w for w in p.windows() if w.get("procedure") == procedure]:
                    menu(s, p, p.window(procedure=FRAME, shot=False), *path)
                p.window(procedure=procedure, shot=False, timeout=300)

        def reschedule_all_timed(label):
            """Tools > Reschedule All, OK on the moment offered: the time from the OK to the pass's
            window, printed beside its goal; fails on a box (the moment refused)."""
            menu(s, p, p.window(procedure=FRAME, shot=False), "Tools", "Reschedule All")
            ask = p.window(procedure="RescheduleAllTasks:GetDate", timeout=60, shot=False)
            s.click_control(ask, "?OK")
            ok = time.monotonic()

            def shown():
                ws = p.windows()
                boxes = [w for w in ws if w["class"] == "QMessageBox"]
                if boxes:
                    raise Failure("Reschedule All: a box came: %r" % [w.get("title") for w in boxes])
                return [w for w in ws if w.get("procedure") == "RescheduleAllTasks"]
            wait_for(shown, 3600, interval=0.05, what="Reschedule All's window")
            came = time.monotonic() - ok
            print("%-24s its window %.2f s after OK (goal %.1f s)  %s" % (label, came, WINDOW_GOAL,
                                                                     goal(came <= WINDOW_GOAL)), flush=True)
            if came > WINDOW_GOAL:
                missed.append(label + ": window")
            p.gone(procedure="RescheduleAllTasks", timeout=3600)
            p.gone(procedure="RescheduleAllTasks:GetDate", timeout=60)
            if [w for w in p.windows() if w["class"] == "QMessageBox"]:
                raise Failure("Reschedule All ended with a box")
            print("%-24s done" % label, flush=True)

        def first_start():
            if during:
                open_five()
                rows = list_control(p, "BrowseHolidays")[1].get("rows", [])
                pending = holiday_pass_pending(s)
                print("%-24s the Holidays list shows %d rows while the pass %s" %
                      ("holidays list", len(rows), "runs" if pending else "has ended (too early to tell)"), flush=True)
                if pending and not rows:
                    missed.append("holidays list empty during the pass")
                reschedule_all_timed("Reschedule All in pass")
            ended = wait_for_holiday_pass(s)
            took = ended - shown
            print("%-24s holiday pass over %.1f s after the frame (goal %.0f s)  %s" %
                  ("first start", took, PASS_GOAL, goal(took <= PASS_GOAL)), flush=True)
            if took > PASS_GOAL:
                missed.append("holiday pass")

        # The first start: the frame is shown; its first ticks do the holidays' upkeep.
        measure("first start" + (" + Reschedule All" if during else ""), first_start, 1, start=shown)
        p.window(procedure="BrowseSchedule", shot=False, timeout=120)

        def sort_by(procedure, column):
            w, c = list_control(p, procedure)
            s.click(*header_cell(c, column))

            # The list marks the column it is sorted by ("<" or ">"; its own order may show none).
            def marked():
                hs = [h.strip() for h in list_control(p, procedure)[1]["headers"]]
                ticked = [h[1:].strip() for h in hs if h[:1] in ("<", ">")]
                return hs != [h.strip() for h in c["headers"]] and ticked in ([column], [])
            try:
                wait_for(marked, 10, interval=0.1, what="the list sorted by " + column)
            except Failure:
                # A column of values worked out per row is not sorted from its header.
                print("%-24s no sort mark within 10 s (a column the list does not sort by)" % column, flush=True)

        def sort_every_column(procedure, label):
            if not want("sort"):
                return
            _, c = list_control(p, procedure)
            if any(header_point(c, cell) is None for cell in c["header_cells"]):
                # Columns out of sight: the frame and the list maximised, as a user makes room to
                # reach a column's header.
                frame = p.window(procedure=FRAME, shot=False)
                if frame["fw"] < int(s.screen.split("x")[0]) - 4:
                    toggled(s, p, frame, FRAME)
                child = p.window(procedure=procedure, shot=False)
                # Its title bar: between the top of its frame and its client area.
                s.click(child["fx"] + child["fw"] // 3, (child["fy"] + child["y"]) // 2, double=True)
                wide = c["w"]
                wait_for(lambda: list_control(p, procedure)[1]["w"] > wide, 15, what=procedure + " maximised")
                time.sleep(0.5)
                _, c = list_control(p, procedure)
            names = headers(c)
            for column in names[1:] + names[:1]:  # the first (the list's own order) last
                measure("%s: sort %s" % (label, column), lambda: sort_by(procedure, column), 1.5, want("sort"))

        sort_every_column("BrowseSchedule", "start-up list")

        def open_list(procedure, *path, close=None):
            def action():
                if close:
                    s.click_control(p.window(procedure=close, shot=False), "?Close")
                    p.gone(procedure=close, timeout=120)
                menu(s, p, p.window(procedure=FRAME, shot=False), *path)
                p.window(procedure=procedure, shot=False, timeout=300)
            return action

        measure("open schedule list", open_list("BrowseSchedule", "View", "Schedule", close="BrowseSchedule"), 2,
                want("open"))
        sort_every_column("BrowseSchedule", "schedule list")
        if want("reschedule"):
            # Reschedule All refreshes the schedule list as it goes: sorted by a column no key leads
            # (its order sorted by the file's driver) rather than its own.
            measure("schedule list: sort Time again", lambda: sort_by("BrowseSchedule", "Time"), 1.5)
        for procedure, path in (("ExploreSchedule", ("View", "Schedule Explorer")),
                                ("BrowseToDoList", ("View", "To Do List")), ("BrowseContacts", ("View", "Contacts")),
                                ("BrowseHolidays", ("Tools", "Holidays"))):
            measure("open " + path[-1], open_list(procedure, *path), 2, want("open"))
            if procedure == "ExploreSchedule" and want("open") and want("sort"):
                sort_every_column(procedure, "explorer")  # while it is the front window

        def reschedule_all():
            menu(s, p, p.window(procedure=FRAME, shot=False), "Tools", "Reschedule All")
            ask = p.window(procedure="RescheduleAllTasks:GetDate", timeout=60, shot=False)
            s.click_control(ask, "?OK")
            # The moment's window stays open under the pass's progress window until the end.
            p.window(procedure="RescheduleAllTasks", timeout=60, shot=False)
            p.gone(procedure="RescheduleAllTasks", timeout=3600)
            p.gone(procedure="RescheduleAllTasks:GetDate", timeout=60)
        measure("Reschedule All", reschedule_all, 1, want("reschedule"))
        if after > 0 and (want("reschedule") or during):
            # Left alone: the memory the passes took must come back, and stay back. The tasks the
            # pass put a minute or more ahead fall due meanwhile, each showing its reminder: they
            # are closed as they come, as by a user at the desk (each window holds memory of its
            # own while it is open, which is no part of what the pass left behind).
            dump_malloc_info(p.proc.pid, "pass")
            left = time.monotonic()
            last = 0.0
            closed = 0
            next_print = 60.0
            while time.monotonic() - left < after:
                time.sleep(2)
                closed += close_reminders(s, p)
                mb = resident.now() or 0.0
                last = mb
                if time.monotonic() - left >= min(next_print, after):
                    next_print += 60
                    print("%-24s resident %.0f MB %3.0f s after the pass, %d reminders closed so far "
                          "(start %.0f MB, goal at %.0f s: %.0f MB)" %
                          ("left alone", mb, time.monotonic() - left, closed, start_mb, after,
                           start_mb * (1 + MEMORY_GOAL)), flush=True)
            # The ticks that run the tasks falling due (and the reminders' windows closed) are held
            # to the ceiling as any action.
            alone = time.monotonic()
            probe.answered_after(alone)
            gap = probe.longest_gap(left, alone)
            results.append(("left alone", gap, alone - left))
            print("%-24s longest gap %6.3f s  (over %6.1f s, %d reminders)  %s" %
                  ("left alone", gap, alone - left, closed, "ok" if gap <= ceiling else "OVER %.1f s" % ceiling),
                  flush=True)
            # The last reading once the reminders open at that moment are closed, at a moment no
            # other has come meanwhile (they come about once a second at a million, at times
            # several together): a reminder's window holds its own memory while it is open. A
            # reading counts when no reminder shows before it nor after it; a minute at most.
            with_open = last
            settle = time.monotonic() + 60
            clean = False
            while True:
                if close_reminders(s, p) and time.monotonic() < settle:
                    time.sleep(1)  # the closed windows' memory goes back
                    continue
                last = resident.now() or last
                parts = where_memory(p.proc.pid)
                clean = not close_reminders(s, p)
                if clean or time.monotonic() >= settle:
                    break
                time.sleep(1)
            print("%-24s %.0f MB with the reminders open at that moment, %.0f MB once closed (%s)%s" %
                  ("memory at the end", with_open, last, parts,
                   "" if clean else "; reminders came during every reading for a minute"), flush=True)
            dump_malloc_info(p.proc.pid, "end")
            ok = last <= start_mb * (1 + MEMORY_GOAL)
            print("%-24s %.0f MB %.0f s after the pass, start %.0f MB  %s" % ("memory back", last, after, start_mb,
                                                                              goal(ok)), flush=True)
            if not ok:
                missed.append("memory after")

        imported = int(os.environ.get("FRAME_GAPS_IMPORT", count))
        measure("import %d warned" % imported, lambda: fill(s, "warned", imported), 15, want("import"))

        if want("report"):
            report_pdf(s, p, measure, build)
        probe.stop()
        resident.stop()
        p.stop()
        logs = [p.log_path]

        if want("upkeep"):
            # The day after a holiday fell: ov98 started again on a folder holding a holiday dated
            # yesterday, which its daily upkeep moves on a year, every task following it worked
            # out again behind the first ticks.
            subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "pastholidays", "1"], env=s.env, check=True)
            before = filled_holiday(s)
            p = s.start("ov98", env={"OV_SLOW_EVENTS": os.environ.get("FRAME_GAPS_SLOW_MS", "100")})
            started = time.monotonic()
            frame = wait_for(lambda: [w for w in p.windows() if w.get("procedure") == FRAME], 600, interval=0.05,
                             what="the frame")[0]
            shown = time.monotonic()
            print("%-24s %6.2f s from the start to the frame" % ("frame shown again", shown - started), flush=True)
            probe = Probe(os.path.join(build, "bench", "frame_ping"), frame["winid"], s.env)
            resident = Resident(p.proc.pid)
            measure("daily upkeep", lambda: None, 8, start=shown, probe=probe, resident=resident)
            probe.stop()
            resident.stop()
            p.stop()
            logs.append(p.log_path)
            after = filled_holiday(s)
            if after is None or after <= before:
                raise RuntimeError("the daily upkeep did not move the holiday on from day %d: %r" % (before, after))
            print("%-24s moved on from day %d to day %d" % ("the past holiday", before, after), flush=True)

        slow = []
        for log in logs:
            with open(log, errors="replace") as f:
                slow += [line.strip() for line in f if line.startswith("slow event:")]
        if slow:
            took = {}
            for line in slow:
                what, ms = line[len("slow event: "):].rsplit(" took ", 1)
                took.setdefault(what, []).append(int(ms.split()[0]))
            print("ov98's events over 0.1 s: " + "; ".join(
                "%s: %d, longest %d ms" % (what, len(v), max(v)) for what, v in sorted(took.items())))

    print("load average %.1f at the start (1 min), %d tasks, ceiling %.1f s" % (load, count, ceiling))
    if missed:
        print("goals missed: " + ", ".join(missed))
    return 0 if all(gap <= ceiling for _, gap, _ in results) and not missed else 1


def report_pdf(s, p, measure, build):
    """The Brief Schedule report of every task printed to a PDF file by the report program, as
    ov98's Reports menu starts it: the report program's frame is pinged from the preview question's
    No on, while the report is made (up to the print dialog) and while it is printed (from the
    print dialog's Return up to the box saying the file is saved)."""
    from journeys.long_lists import answer_box_key
    rpts = s.start("ov_rpts", "?ReportsReportScheduleBriefSchedule")
    criteria = rpts.window(procedure="ReportParameters", timeout=60)  # every task, by date
    s.click_control(criteria, "?OK")
    main = rpts.window(procedure="Main", shot=False)
    probe = Probe(os.path.join(build, "bench", "frame_ping"), main["winid"], s.env)
    started = time.monotonic()
    answer_box_key(s, rpts, "PREVIEW", "alt+n")  # No: print at once

    def asked():
        return [w for w in rpts.windows() if w.get("procedure") == "SetReportTitle" or w["class"] == "ov::ui::PrintDialog"]
    measure("report made", lambda: wait_for(asked, 3600, interval=0.5, what="the report's title or the print dialog"),
            0, start=started, probe=probe, resident=None)
    if asked()[0].get("procedure") == "SetReportTitle":
        s.click_control(rpts.window(procedure="SetReportTitle", timeout=60), "?OK")
    dialog = rpts.window(cls="ov::ui::PrintDialog", timeout=300)
    s.activate(dialog)
    started = time.monotonic()
    s.key("Return")

    def saved():
        return [w for w in rpts.windows() if w["class"] == "QMessageBox"]
    measure("report to PDF", lambda: wait_for(saved, 3600, interval=0.5, what="the report saved"), 0,
            start=started, probe=probe, resident=None)
    probe.stop()


if __name__ == "__main__":
    sys.exit(main())
