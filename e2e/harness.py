"""The end-to-end harness: the built programs on a private X display, driven as a user drives them.

A Session owns, for one test, a private Xvfb (its display number chosen by the server), openbox,
a system-tray host (trayer), a fresh temporary home with its own XDG folders and a fresh data
folder, and every program it starts; it stops them all when the test ends, whatever happens.

Input goes to the screen only as X key and mouse events (xdotool). What the programs show is read
through their inspection channel (OV_INSPECT, platform/ui/inspect.cpp): one local socket per
started program, answering with its windows and controls. Data is read by e2e_records, a separate
process over the table layer. Pictures of every window the test looks at, and of the whole screen
at a failure, go to the test's output folder.
"""

import json
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

DEFAULT_TIMEOUT = 10.0

# The programs run in the time zone of the test's environment, UTC where it names none; the
# journeys' own dates ("today", "tomorrow") are taken in the same zone.
os.environ.setdefault("TZ", "UTC")
time.tzset()


class Failure(AssertionError):
    pass


class Skipped(Exception):
    """A journey that cannot run at this time of day: its moments need more of one (UTC) day than
    is left, and waiting for the next day would outlast its time-out."""


def within_one_day(ahead, after_midnight=0, wait_at_most=60):
    """Returns once the next `ahead` seconds lie on one day (the programs' days are UTC's), at least
    `after_midnight` seconds past its midnight. Waits for that up to `wait_at_most` seconds; where
    it is further away the journey is skipped, saying why."""
    now = time.time()
    midnight = now - now % 86400
    if now >= midnight + after_midnight and now + ahead < midnight + 86400:
        return
    ready = (midnight + 86400 if now + ahead >= midnight + 86400 else midnight) + after_midnight
    if ready - now > wait_at_most:
        past = " from %d minutes past midnight" % (after_midnight // 60) if after_midnight else ""
        raise Skipped("its moments need %d minutes of one day%s (UTC); at %s UTC that is %.0f minutes away" %
                      (ahead // 60, past, time.strftime("%H:%M", time.gmtime(now)), (ready - now) / 60))
    time.sleep(ready - now + 1)


def date_shown_as(day, fmt, shown):
    """Whether the text `shown` is the date `day` written in the strftime format `fmt` as the
    windows write dates: in capitals, with or without a number's leading zero ("1 JAN 27")."""
    unpadded = lambda text: re.sub(r"\b0(\d)", r"\1", text.strip().upper())
    return unpadded(day.strftime(fmt)) == unpadded(shown)


def check(condition, message):
    if not condition:
        raise Failure(message)


def usable_cores():
    """The cores this process and the programs it starts may run on (taskset's, a container's
    share), not every core of the machine."""
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _processor_times():
    """Each processor's busy time and its whole time so far (/proc/stat, in clock ticks)."""
    times = {}
    with open("/proc/stat") as f:
        for line in f:
            if line.startswith("cpu") and line[3:4].isdigit():
                name, *fields = line.split()
                v = [int(x) for x in fields[:8]]  # user nice system idle iowait irq softirq steal
                times[int(name[3:])] = (sum(v) - v[3] - v[4], sum(v))
    return times


# Readings of the processors' times, five seconds apart or more, over the last minute or so (the
# span of the load average); the first is taken as the journey starts.
_processor_readings = []


def _busy_elsewhere():
    """How many processors' worth of work ran on the processors this test may not use, over the
    last minute as this process has seen it: each of them busy all that time counts one. 0 where it
    cannot be told (readings less than a second apart, no /proc/stat)."""
    try:
        now, times = time.monotonic(), _processor_times()
        mine = os.sched_getaffinity(0)
    except (AttributeError, OSError, ValueError):
        return 0.0
    if not _processor_readings or now - _processor_readings[-1][0] >= 5:
        _processor_readings.append((now, times))
    while len(_processor_readings) > 2 and now - _processor_readings[1][0] >= 60:
        del _processor_readings[0]
    then, before = _processor_readings[0]
    if now - then < 1:
        return 0.0
    busy = 0.0
    for cpu, (used, whole) in times.items():
        if cpu not in mine and cpu in before and whole > before[cpu][1]:
            busy += (used - before[cpu][0]) / (whole - before[cpu][1])
    return busy


def machine_scale(most=8.0):
    """How many times longer than on a quiet machine a wait may take here: the processes ready to
    run per core this test may use over the last minute, from 1 (a quiet machine) to `most`. The
    load average counts the whole machine; a test held to two of eight cores beside three busy
    processes on each of them waits as a quarter of those cores' time allows, which the whole
    machine's eight cores would hide (they read 6 / 8 = a quiet machine). The work on the cores it
    may not use takes none of its time, and is taken off the load: the time those cores were busy,
    one for each core busy throughout. (A build on four other cores beside the suite's two raised
    the load to 6 or 7 while the suite's cores were half idle: its leads stretched three times,
    and the journeys that wait for a task took 60% longer than on a quiet machine.) What is left
    is counted on the test's cores, queues of the other cores' with it: a wait stretches too far
    rather than too little.

    A wait goes on up to eight times as long: three busy processes a core beside the suite read 4
    to 5 a core, and a machine may be busier. A lead (a due moment set ahead for the work before
    it) is a wait the journey sits through whatever happens, and stretches by half as much, four
    times at most (lead_scale): eight times a few minutes would hold a journey past ctest's
    time-out for a hang."""
    try:
        return min(most, max(1.0, (os.getloadavg()[0] - _busy_elsewhere()) / usable_cores()))
    except OSError:
        return 1.0


_busy_elsewhere()  # the first reading, as the journey starts


# How far a lead stretches on a busy machine (see lead_scale).
LEAD_SCALE_MOST = 4.0


def lead_scale():
    """How many times longer than on a quiet machine a lead is made here: half the stretch of a
    wait (machine_scale, up to twice LEAD_SCALE_MOST), from 1 to LEAD_SCALE_MOST. The load average
    counts every process ready to run, and the steps of a set-up (a key, a look at a window) are
    short ones that the scheduler lets in ahead of those that run on: the set-up is stretched far
    less than the load reads. Beside the suite's own tests on two cores (the load 4 to 5 a core)
    leads stretched four times left the journeys 100 to 160 s of their 160 to 240 s leads to sit
    through once set up; beside three busy processes a core (bench/load.py, the load 7 or more a
    core), still 170 to 190 s. A lead sat through holds a journey's slot, and the suite's run is
    as much longer."""
    return min(LEAD_SCALE_MOST, max(1.0, machine_scale(2 * LEAD_SCALE_MOST) / 2))


def wait_for(condition, timeout=DEFAULT_TIMEOUT, interval=None, what="a condition"):
    """Polls condition() until it gives a true value, which is returned; fails after timeout, which
    is the time the wait takes on a quiet machine: on a busy one, where the time runs out, the wait
    goes on for as many times longer as the machine is busier (machine_scale).

    Without an interval it polls every 0.1 s, and less often once the wait has gone on a while
    (every 0.5 s after 5 s, every second after 20 s): a long wait is one for a task to fall due
    on the wall clock, and a look that starts a process (the records, X's view of a window)
    ten times a second through a minute's wait took the processor from the tests beside it.
    The last look is at the time-out itself, never later."""
    start = time.monotonic()
    end = start + timeout
    scaled = False
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                waited = time.monotonic() - start
                if waited >= 30:
                    # The long waits (a task falling due) are what a journey's time is made of.
                    print("waited %.0f s for %s" % (waited, what), flush=True)
                return value
        except (OSError, ValueError) as e:  # a program still starting, a socket not there yet
            last_error = e
        now = time.monotonic()
        if now > end and not scaled:
            scaled = True
            end += (machine_scale() - 1) * timeout
        if now > end:
            raise Failure("timed out after %.0f s waiting for %s%s" %
                          (now - start, what, " (last error: %s)" % last_error if last_error else ""))
        pause = interval
        if pause is None:
            waited = now - start
            pause = 0.1 if waited < 5 else 0.5 if waited < 20 else 1.0
            pause = min(pause, max(0.01, end - now))
        time.sleep(pause)


def read_png(path):
    """Decodes an 8-bit RGB or RGBA PNG (as Qt writes them) into (width, height, rows of (r,g,b))."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "%s is not a PNG" % path)
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            check(depth == 8 and colour in (2, 6), "%s: unsupported PNG kind" % path)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        filt, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if filt == 1:
                line[x] = (line[x] + a) & 255
            elif filt == 2:
                line[x] = (line[x] + b) & 255
            elif filt == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        prev = line
    return width, height, rows


class _Foreign:
    """A process the session did not start itself (a companion a program started), seen by its pid
    and held by a pidfd from when it is found: once it has ended, its pid may soon be another
    process's (pids come round within minutes where a suite starts thousands of processes), and a
    signal sent by the number at the session's end once took down the X11 tests' window manager."""

    def __init__(self, pid):
        self.pid, self.returncode = pid, None
        try:
            self._fd = os.pidfd_open(pid)
        except ProcessLookupError:
            self._fd, self.returncode = None, -1

    def poll(self):
        if self._fd is not None:
            # Readable once the process has ended, collected by the program that started it or not.
            if select.select([self._fd], [], [], 0)[0]:
                os.close(self._fd)
                self._fd, self.returncode = None, -1
        return self.returncode

    def send_signal(self, sig):
        if self.poll() is None:
            try:
                signal.pidfd_send_signal(self._fd, sig)
            except ProcessLookupError:
                pass

    def kill(self):
        self.send_signal(signal.SIGKILL)

    def wait(self, timeout=None):
        end = time.monotonic() + (timeout if timeout is not None else 1e9)
        while self.poll() is None:
            left = end - time.monotonic()
            if left < 0:
                raise subprocess.TimeoutExpired("pid %d" % self.pid, timeout)
            select.select([self._fd], [], [], min(left, 1.0))
        return self.returncode


class Program:
    """One started program: its process, its inspection socket, its output."""

    def __init__(self, session, name, proc, socket_path, log_path):
        self.session, self.name, self.proc = session, name, proc
        self.socket_path, self.log_path = socket_path, log_path

    def running(self):
        return self.proc.poll() is None

    def snapshot(self, words=()):
        """The program's windows, as its inspection channel lists them: all, or those the words
        after "windows" ask for (see windows())."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            # The program answers between its own events: on a busy machine one of them (a window's
            # set-up) holds the answer for seconds.
            s.settimeout(5 * machine_scale())
            s.connect(self.socket_path)
            s.sendall(("\t".join(["windows"] + list(words)) + "\n").encode("utf-8"))
            chunks = []
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
        return json.loads(b"".join(chunks).decode("utf-8", "replace"))["windows"]

    def windows(self, visible_only=True, procedure=None, title=None, cls=None):
        """The program's windows (the visible ones unless told otherwise); with procedure, title or
        cls, only those of that procedure (case ignored), whose title starts so, of that Qt class.
        The program is told which it needs describe (a look for one window does not have it
        describe the frame with every menu item and list row besides, most of a look's work); the
        choice is made here again, exactly, as the program may describe more than asked (a title
        with blanks at its end)."""
        words = ["visible"] if visible_only else []
        for key, value in (("procedure", procedure), ("title", title), ("class", cls)):
            if value is not None and not re.search(r"[\t\r\n]", value):
                words.append("%s=%s" % (key, value))
        try:
            return [w for w in self.snapshot(words) if (w["visible"] or not visible_only) and
                    (procedure is None or w["procedure"].lower() == procedure.lower()) and
                    (title is None or w["title"].startswith(title)) and (cls is None or w["class"] == cls)]
        except (OSError, ValueError):
            check(self.running(), "%s ended (exit code %s); its output:\n%s" %
                  (self.name, self.proc.returncode, self.output()))
            raise

    def shows(self, winid):
        """Whether the program still shows the window winid: no longer once the program has ended,
        also where it ends while answering the look."""
        try:
            return any(w["winid"] == winid for w in self.windows())
        except Failure:  # windows() fails so only for a program that has ended
            return False

    def window(self, procedure=None, title=None, cls=None, timeout=DEFAULT_TIMEOUT, shot=True):
        """Waits for a visible window by procedure name, title (or title prefix) or Qt class."""
        def find():
            found = self.windows(procedure=procedure, title=title, cls=cls)
            # A window that has its size wins over a 1 x 1 one of the same name (a host the
            # runtime keeps while a modal window of that procedure runs).
            sized = [w for w in found if w["fw"] > 1 and w["fh"] > 1]
            return (sized or found)[-1] if found else None

        desc = " ".join(filter(None, [procedure and "procedure " + procedure,
                                      title and "title %r" % title, cls and "class " + cls]))
        try:
            w = wait_for(find, timeout, what="%s to show %s" % (self.name, desc))
        except Failure as e:
            raise Failure("%s; open: %s" % (e, self.describe()))
        # The window manager maps and places it a moment after Qt shows it: wait for that, and
        # until its place holds still, so that clicks land where the controls are. The map is
        # part of showing the window, and has as long: a first start's question stood unmapped
        # past 16 s (5 s stretched) on a two-core run beside a build on the other cores.
        try:
            wait_for(lambda: self.session.is_viewable(w["winid"]), max(5, timeout), what="window %s mapped" % desc)
        except Failure as e:
            # Which of the two never came to it: the program's map, or the window manager's.
            try:
                now = [x["winid"] for x in self.windows(visible_only=False, procedure=procedure, title=title, cls=cls)]
            except (OSError, ValueError, Failure) as ended:
                now = "(no answer: %s)" % ended
            raise Failure("%s; X has %s; the program has it as %s; %s" %
                          (e, self.session.x_view(w["winid"]), now, self.session.desktop_state()))
        last = [None]
        seen = []

        def settled():
            now = find()
            key = now and (now["fx"], now["fy"], now["fw"], now["fh"], now["x"], now["y"])
            # A window the window manager has not sized yet reads 1 x 1 for a moment; Qt has
            # been seen to keep reading 1 x 1 for a modal window that X shows whole, so X's
            # size of it counts too.
            steady = key is not None and key == last[0] and (
                (now["fw"] > 1 and now["fh"] > 1) or min(self.session.x_size(now["winid"])) > 1)
            last[0] = key
            if not seen or seen[-1] != key:
                seen.append(key)
            return now if steady else None
        try:
            w = wait_for(settled, 15, interval=0.15, what="window %s to hold still" % desc)
        except Failure as e:
            raise Failure("%s; its places (frame x, y, w, h, client x, y): %s" % (e, seen[-8:]))
        if w["fw"] <= 1 or w["fh"] <= 1:
            w = self.session.with_x_geometry(w)
        # A window is pictured as it first shows and again where it has moved or changed its
        # size; a wait for a window already pictured where it stands takes no picture (a third of
        # them were such, and each costs a process and a screen's worth of memory). A failure
        # pictures the whole screen as it is.
        place = (w["winid"], w["fx"], w["fy"], w["fw"], w["fh"])
        if shot and place not in self.session.pictured:
            self.session.pictured.add(place)
            self.session.shoot_window(w)
        return w

    def gone(self, procedure=None, title=None, timeout=DEFAULT_TIMEOUT):
        def none_left():
            return not self.windows(procedure=procedure, title=title)
        wait_for(none_left, timeout, what="%s to close %s" % (self.name, procedure or title))

    def describe(self):
        try:
            return ", ".join("%s %r" % (w["procedure"] or w["class"], w["title"]) for w in self.windows()) or "nothing"
        except (OSError, ValueError, Failure):
            return "(no answer)"

    def output(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def stop(self, timeout=8):
        if self.running():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %.0f s" % (self.name, timeout))


# The toolkit's own dialogs: each a window of its own, placed over the window that asked.
TOOLKIT_DIALOGS = ("QMessageBox", "QFileDialog", "QDialog", "QInputDialog", "QColorDialog", "QFontDialog",
                   "QPrintDialog", "QPageSetupDialog", "QProgressDialog")

def control(window, name):
    """A control of an inspected window by its name ("?OK") or its text without "&"."""
    key = name.lower()
    for c in window["controls"]:
        if c.get("name", "").lower() == key:
            return c
    for c in window["controls"]:
        if c.get("text", "").replace("&", "").lower() == key:
            return c
    raise Failure("window %r has no control %r; it has %s" %
                  (window["title"], name, [c.get("name") or c.get("text") for c in window["controls"]]))


class Session:
    def __init__(self, name, build_dir, out_dir, screen="1280x1024x24"):
        self.name, self.build_dir, self.out_dir = name, os.path.abspath(build_dir), os.path.abspath(out_dir)
        self.bin_dir = os.path.join(self.build_dir, "bin")
        self.e2e_dir = os.path.join(self.build_dir, "e2e")
        shutil.rmtree(self.out_dir, ignore_errors=True)
        os.makedirs(self.out_dir)
        self.tmp = tempfile.mkdtemp(prefix="ov-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.data = os.path.join(self.tmp, "data")
        self.cwd = os.path.join(self.tmp, "cwd")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_RUNTIME_DIR": os.path.join(self.tmp, "run"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            # A handler or a window's set-up that holds the program's windows for two seconds is
            # named in its log: a journey that finds the program not answering says why.
            "OV_SLOW_EVENTS": "2000",
            "LANG": os.environ.get("OV_E2E_LANG", "C.UTF-8"),
            "QT_QPA_PLATFORM": "xcb",
            "TZ": os.environ["TZ"],
        }
        for d in (self.home, self.data, self.cwd, self.env["XDG_RUNTIME_DIR"], self.env["XDG_CONFIG_HOME"],
                  self.env["XDG_DATA_HOME"], self.env["XDG_CACHE_HOME"]):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)
        self.env["OV_INSPECT"] = os.path.join(self.env["XDG_RUNTIME_DIR"], "inspect")
        os.makedirs(self.env["OV_INSPECT"])
        self.helpers, self.programs, self.shots = [], [], 0
        self.pictured = set()  # (window, frame place and size) already pictured
        # One command at a time to the input server: a journey may click on one thread while it
        # reads the stacking on another, and each must read its own answer.
        self._input_lock = threading.Lock()
        self.screen = screen

    # -- the desktop --------------------------------------------------------------------------

    def __enter__(self):
        try:
            self._start_desktop()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None:
            self.on_failure(value)
        self.close()
        return False

    def _helper(self, argv, log, **kw):
        f = open(os.path.join(self.out_dir, log), "wb")
        p = subprocess.Popen(argv, stdout=f, stderr=subprocess.STDOUT, env=self.env, cwd=self.tmp,
                             start_new_session=True, **kw)
        f.close()
        self.helpers.append(p)
        return p

    def _start_desktop(self):
        r, w = os.pipe()
        # Without auto-repeat: on a loaded machine xdotool can be held up between a key's press and
        # its release for longer than the repeat delay, and the server would then press the key
        # again (a second Return that opens the list's selected row after a form closed).
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen, "-nolisten", "tcp",
                                 "-noreset", "-r", "-extension", "GLX"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(self.out_dir, "xvfb.log"), "wb"), start_new_session=True)
        os.close(w)
        self.helpers.append(xvfb)
        number = b""
        end = time.monotonic() + 20
        while not number.endswith(b"\n"):
            check(time.monotonic() < end and xvfb.poll() is None, "Xvfb did not start")
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        check(number.strip().isdigit(), "Xvfb gave no display number")
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self._start_session_bus()
        # openbox unless the test names another window manager (OV_E2E_WM=icewm; xfwm4 and jwm
        # where they are installed, for a trial by hand).
        self.wm = os.environ.get("OV_E2E_WM", "openbox")
        argv = {"openbox": ["openbox", "--sm-disable"], "icewm": ["icewm"],
                "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"], "jwm": ["jwm"]}.get(self.wm)
        if self.wm == "jwm":
            # Its own configuration without its panel, whose tray would take the tray host's place;
            # the rest (focus following the pointer among them) as jwm comes, Alt+F4 closing the
            # window in use as its own configuration binds it.
            with open(os.path.join(self.home, ".jwmrc"), "w") as f:
                f.write('<?xml version="1.0"?>\n<JWM><FocusModel>sloppy</FocusModel>'
                        '<Desktops width="1" height="1"/><Key mask="A" key="F4">close</Key></JWM>\n')
        check(argv is not None, "no known window manager %r" % self.wm)
        self._helper(argv, self.wm + ".log")
        wait_for(self.window_manager_running, 10, what="the window manager")
        self._helper(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                      "--height", "32", "--SetDockType", "true", "--transparent", "false", "--tint", "0x808080",
                      "--expand", "true"], "trayer.log")
        wait_for(lambda: self.tray_window(), 10, what="the system-tray host")

    def _start_session_bus(self):
        """The session's message bus, started here as a desktop's session starts it, its address
        in the programs' environment. Without one, every program the journey starts ran dbus-launch
        to find or start the bus of the display (a process and a connection to the X server a
        program's start). Where the bus does not start, the programs find one as they did."""
        r, w = os.pipe()
        try:
            bus = self._helper(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--address=unix:dir=" + self.env["XDG_RUNTIME_DIR"], "--print-address=%d" % w],
                               "dbus-daemon.log", pass_fds=(w,))
        except OSError:
            os.close(r)
            os.close(w)
            return
        os.close(w)
        address = b""
        end = time.monotonic() + 10 * machine_scale()
        while not address.endswith(b"\n") and bus.poll() is None:
            ready, _, _ = select.select([r], [], [], max(0, end - time.monotonic()))
            chunk = os.read(r, 4096) if ready else b""
            if not chunk:
                break
            address += chunk
        os.close(r)
        if address.endswith(b"\n"):
            self.env["DBUS_SESSION_BUS_ADDRESS"] = address.decode().strip()

    def x(self, argv, check_rc=False):
        # An X tool answers at once on a quiet machine; on a busy one it waits for its turn too.
        p = subprocess.run(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=20 * machine_scale())
        if check_rc and p.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), p.stderr.decode(errors="replace")))
        return p.stdout.decode(errors="replace")

    def window_manager_running(self):
        # Asked of the input server (started here for the journey) rather than by a process each
        # look: the window manager's start is waited for by looks a tenth of a second apart.
        answer = self._input(["wm"])
        if answer is not None:
            return answer != ["0"]
        return "window id" in self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])

    def named(self, instance):
        """The windows whose WM_CLASS instance name is `instance` (X window numbers), as xdotool
        search --classname finds them."""
        ids = self._input(["named", instance])
        if ids is None:
            ids = self.x(["xdotool", "search", "--classname", instance]).split()
        return ids

    def tray_window(self):
        ids = self.named("trayer")
        return ids[0] if ids else None

    def tray_icons(self):
        """The icons the tray host holds: [{"winid", "cls", "x", "y", "w", "h"}] in screen pixels."""
        panels = self.x(["xdotool", "search", "--name", "^panel$"]).split()
        icons = []
        for panel in panels:
            tree = self.x(["xwininfo", "-tree", "-id", panel])
            for m in re.finditer(r'^\s*(0x[0-9a-f]+) (?:"[^"]*"|\(has no name\)): \("([^"]*)" "([^"]*)"\)\s+'
                                 r'(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', tree, re.M):
                winid, _, cls, w, h, x, y = m.groups()
                if cls.lower() == "trayer":
                    continue
                icons.append({"winid": winid, "cls": cls, "x": int(x), "y": int(y), "w": int(w), "h": int(h)})
        return icons

    def x_size(self, winid):
        """The width and height X gives the window, (0, 0) when it cannot be read."""
        answer = self._input(["size", str(winid)])
        if answer is not None and len(answer) == 2:
            return (int(answer[0]), int(answer[1]))
        try:
            info = self.x(["xwininfo", "-id", winid])
        except Exception:
            return (0, 0)
        found = dict(re.findall(r"^\s*(Width|Height):\s*(\d+)", info, re.M))
        return (int(found.get("Width", 0)), int(found.get("Height", 0)))

    def with_x_geometry(self, w):
        """The window with its place and size as X has them: for a window that X shows whole while
        the toolkit still reads it 1 x 1 (its controls' places are right all the same)."""
        try:
            info = self.x(["xwininfo", "-id", w["winid"]])
            extents = self.x(["xprop", "-id", w["winid"], "_NET_FRAME_EXTENTS"])
        except Exception:
            return w
        found = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)", info,
                                re.M))
        if len(found) < 4:
            return w
        x, y = int(found["Absolute upper-left X"]), int(found["Absolute upper-left Y"])
        wd, ht = int(found["Width"]), int(found["Height"])
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", extents)
        left, right, top, bottom = (int(v) for v in m.groups()) if m else (0, 0, 0, 0)
        w = dict(w)
        w.update({"vx": x, "vy": y, "vw": wd, "vh": ht, "fx": x - left, "fy": y - top, "fw": wd + left + right,
                  "fh": ht + top + bottom})
        return w

    def x_stacking(self):
        """The screen's mapped top-level windows as the X server stacks them, lowest first (not the
        window manager's _NET_CLIENT_LIST_STACKING, which icewm keeps in mapping order): e2e_stack's
        records, each with the frame, the client window it holds and that client's types and states."""
        records = self._input(["stack"], fields=True)
        if records is None:
            records = self.x([os.path.join(self.e2e_dir, "e2e_stack")], check_rc=True).splitlines()
        return [json.loads(line) for line in records if line.strip()]

    def program_windows_stacked(self):
        """The client windows of the programs on the screen, lowest first by the X server's stacking:
        the windows the window manager manages, without docks and panels."""
        return [w["client"] for w in self.x_stacking()
                if w["managed"] and not any(t.endswith(("_DOCK", "_DESKTOP")) for t in w["types"])]

    def top_window(self):
        """The program window the user sees above every other (X window number), 0 when none."""
        order = self.program_windows_stacked()
        return order[-1] if order else 0

    def start_typist(self, title="Another program", geometry="520x360+40+60"):
        """Another X program the user types and clicks in (e2e_typist): returns its X window
        number and a function that gives what has been typed into it so far."""
        log = os.path.join(self.out_dir, "typist-%d.txt" % len(self.helpers))
        self._helper([os.path.join(self.e2e_dir, "e2e_typist"), title, geometry], os.path.basename(log))
        # By its title (a plain text): a journey may start two of them.
        winid = wait_for(lambda: self.x(["xdotool", "search", "--name", "^%s$" % title]).split(), 10,
                         what="the other program's window")[-1]
        wait_for(lambda: self.is_viewable(winid), 5, what="the other program's window mapped")

        def typed():
            with open(log, encoding="utf-8", errors="replace") as f:
                return f.read().replace("<click>", "")
        return int(winid), typed

    def is_viewable(self, winid):
        if not winid:
            return False
        answer = self._input(["viewable", str(winid)])
        if answer is not None:
            return answer == ["1"]
        return "IsViewable" in self.x(["xwininfo", "-id", winid])

    def close(self):
        self._stop_records_server()
        self._stop_input_server()
        for p in reversed(self.programs):
            p.stop(timeout=5)
        for p in reversed(self.helpers):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except OSError:
                    pass
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        self.helpers = []
        for p in self.programs:
            if not os.path.isfile(p.log_path):  # a companion's output is its parent's
                continue
            try:
                shutil.copy(p.log_path, self.out_dir)
            except OSError:
                pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def x_view(self, winid):
        """What X says of a window: its map state, the window it lies in, the window manager's
        WM_STATE on it (set once it manages the window) and whether it asked to be left unmanaged."""
        try:
            info = self.x(["xwininfo", "-id", str(winid)])
            state = re.search(r"Map State:\s*(\S+)", info)
            redirect = re.search(r"Override Redirect State:\s*(\S+)", info)
            tree = re.search(r"Parent window id:\s*(\S+)", self.x(["xwininfo", "-children", "-id", str(winid)]))
            wm_state = re.search(r"window state:\s*(\S+)", self.x(["xprop", "-id", str(winid), "WM_STATE"]))
        except (OSError, subprocess.SubprocessError) as e:
            return "no answer about %s (%s)" % (winid, e)
        if not state:
            return "no window %s" % winid
        return "%s %s in %s, %s, override-redirect %s" % (
            winid, state.group(1), tree.group(1) if tree else "?",
            "WM_STATE " + wm_state.group(1) if wm_state else "no WM_STATE", redirect.group(1) if redirect else "?")

    def desktop_state(self):
        """Whether the display's own programs (X, its window manager, the tray host) still run."""
        said = []
        for p in self.helpers:
            name = os.path.basename(str(p.args[0] if isinstance(p.args, (list, tuple)) else p.args))
            if name in ("Xvfb", "openbox", "icewm", "jwm", "xfwm4", "trayer"):
                code = p.poll()
                said.append("%s %s" % (name, "runs" if code is None else "ended with %s" % code))
        return ", ".join(said)

    def on_failure(self, error):
        try:
            self.shoot("failure-screen")
        except Exception:  # the display itself may be what failed
            pass
        sys.stderr.write("--- desktop: %s\n" % self.desktop_state())
        for p in self.programs:
            sys.stderr.write("--- %s (%s): windows: %s\n" % (p.name, "running" if p.running() else
                                                            "ended %s" % p.proc.returncode, p.describe()))
            sys.stderr.write(p.output() + "\n")

    # -- programs -------------------------------------------------------------------------------

    def start(self, program, *args, cwd=None, env=None, wait=True):
        """Starts a built program as a user would, with its inspection channel on; with wait, returns
        once the channel answers (or the program has ended)."""
        n = len(self.programs)
        log = os.path.join(self.tmp, "%s-%d.log" % (program, n))
        e = dict(self.env)
        e.update(env or {})
        f = open(log, "wb")
        proc = subprocess.Popen([os.path.join(self.bin_dir, program)] + list(args), cwd=cwd or self.cwd, env=e,
                                stdout=f, stderr=subprocess.STDOUT)
        f.close()
        p = Program(self, program, proc, self.socket_of(program, proc.pid), log)
        self.programs.append(p)
        if wait:
            wait_for(lambda: os.path.exists(p.socket_path) or not p.running(), 20, what=program + " to start")
        return p

    def socket_of(self, program, pid):
        return os.path.join(self.env["OV_INSPECT"], "%s-%d.sock" % (program, pid))

    def attach(self, program, timeout=DEFAULT_TIMEOUT):
        """A program that another one started (a companion from a menu): waits for its channel."""
        known = {p.socket_path for p in self.programs}

        def find():
            for name in os.listdir(self.env["OV_INSPECT"]):
                path = os.path.join(self.env["OV_INSPECT"], name)
                if name.startswith(program + "-") and name.endswith(".sock") and path not in known:
                    return path
            return None
        path = wait_for(find, timeout, what=program + " to start")
        pid = int(path[:-5].rsplit("-", 1)[1])
        p = Program(self, program, _Foreign(pid), path, "/dev/null")
        self.programs.append(p)
        return p

    def records(self, label, folder=None):
        """The records of a data file, read by a separate process through the table layer: a process
        of its own for each read, forked by e2e_records --serve (started again whenever the
        session's environment has changed since)."""
        deadline = time.monotonic() + 30
        server = self._records_server()
        try:
            server.stdin.write(("%s\t%s\n" % (folder or self.data, label)).encode())
            server.stdin.flush()
            out = self._read_answer(server, deadline)
        except (OSError, Failure) as e:
            self._stop_records_server()
            raise Failure("e2e_records %s: %s" % (label, e))
        out, _, tail = out.partition(b"\0")
        code, errors = tail.split(b"\n", 1)
        code = int(code.split()[0])
        check(code == 0, "e2e_records %s: %s" % (label, errors.decode(errors="replace")))
        return [json.loads(line) for line in out.decode("utf-8", "replace").splitlines() if line.strip()]

    def _records_server(self):
        server = getattr(self, "_records", None)
        if server is not None and (server.poll() is not None or self._records_env != self.env):
            self._stop_records_server()
            server = None
        if server is None:
            server = subprocess.Popen([os.path.join(self.e2e_dir, "e2e_records"), "--serve"], env=self.env,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      cwd=self.tmp)
            self._records, self._records_env, self._records_buffer = server, dict(self.env), b""
        return server

    def _read_answer(self, server, deadline):
        """One answer of the records server: its output up to the NUL, the exit code, its stderr.
        The output of a large file runs to megabytes: it is gathered in pieces, and only the newest
        piece is searched for the NUL, which comes once, after the output."""
        pieces, fd = [self._records_buffer], server.stdout.fileno()
        self._records_buffer = b""
        tail = None  # from the NUL on
        while True:
            if tail is None and b"\0" in pieces[-1]:
                nul = pieces[-1].index(b"\0")
                tail, pieces[-1] = pieces[-1][nul:], pieces[-1][:nul]
            if tail is not None:
                line_end = tail.find(b"\n")
                if line_end >= 0:
                    end = line_end + 1 + int(tail[1:line_end].split()[1])
                    if len(tail) >= end:
                        self._records_buffer = tail[end:]
                        return b"".join(pieces) + tail[:end]
            left = deadline - time.monotonic()
            check(left > 0, "no answer within 30 s")
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 1 << 20)
                check(chunk, "the records server ended")
                if tail is None:
                    pieces.append(chunk)
                else:
                    tail += chunk

    @staticmethod
    def _end_server(server):
        """Ends a serving helper process: its input closed, killed if it has not ended 5 s later."""
        if server is None:
            return
        try:
            server.stdin.close()
        except OSError:
            pass
        try:
            server.wait(5)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()

    def _stop_records_server(self):
        server, self._records = getattr(self, "_records", None), None
        self._end_server(server)

    def _input(self, words, fields=False):
        """One command to the session's e2e_input --serve (keys, mouse, looks at X windows in one
        process for the whole journey, not a process each): the words after its "ok", or None when
        it could not do it (nothing was sent then), for the caller to do it another way. With
        fields, the answer's tab-separated fields after its "ok" in place of its words."""
        with self._input_lock:
            return self._input_exchange(words, fields)

    def _input_exchange(self, words, fields):
        if getattr(self, "_input_broken", False) or "DISPLAY" not in self.env:
            return None
        server = getattr(self, "_input_proc", None)
        sent = False
        try:
            if server is None or server.poll() is not None:
                server = self._input_proc = subprocess.Popen(
                    [os.path.join(self.e2e_dir, "e2e_input"), "--serve"], env=self.env, cwd=self.tmp,
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            server.stdin.write(("\t".join(words) + "\n").encode())
            server.stdin.flush()
            sent = True
            # Typing takes its delay a letter (the text is sent in hex, two digits a byte).
            wait = 30 + (int(words[1]) * len(words[2]) / 2000 if words[0] == "type" else 0)
            ready, _, _ = select.select([server.stdout], [], [], wait * machine_scale())
            text = server.stdout.readline().decode(errors="replace").rstrip("\n") if ready else ""
        except OSError:
            text = ""
        line = text.split()
        if not line:  # no answer: the server is done with; keys and clicks go by xdotool from here
            self._input_broken = True
            self._stop_input_server()
            # Keys typed or buttons pressed may have reached the program: doing them again would
            # type the text twice. Only a look can be made again another way.
            if sent and words[0] in ("type", "key", "click", "down", "up"):
                raise Failure("the input server did not answer %r: what it did of it cannot be told" % words[0])
            return None
        if line[0] != "ok":
            return None
        return text.split("\t")[1:] if fields else line[1:]

    def _stop_input_server(self):
        server, self._input_proc = getattr(self, "_input_proc", None), None
        self._end_server(server)

    # -- pictures ------------------------------------------------------------------------------

    def shoot(self, name, winid=None, rect=None):
        self.shots += 1
        path = os.path.join(self.out_dir, "%02d-%s.png" % (self.shots, name.replace("/", "_").replace(" ", "_")))
        words = [path]
        if winid or rect:
            words.append(str(winid or 0))
        if rect:
            words += [str(v) for v in rect]
        # By the input server where it runs (no process and no X connection a picture); where it
        # cannot take the picture, e2e_shot tries and says why.
        if "\t" in path or self._input(["shot"] + words) is None:
            self.x([os.path.join(self.e2e_dir, "e2e_shot")] + words, check_rc=True)
        return path

    def shoot_window(self, w):
        # The frame too: a window is shot as the user sees it, from the root window.
        x, y, wd, ht = w["fx"], w["fy"], w["fw"], w["fh"]
        sw, sh = (int(v) for v in self.screen.split("x")[:2])
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(sw, x + wd), min(sh, y + ht)
        if x1 <= x0 or y1 <= y0:
            return None
        return self.shoot(w["procedure"] or w["title"] or w["class"], 0, (x0, y0, x1 - x0, y1 - y0))

    # -- input ---------------------------------------------------------------------------------

    def activate(self, w):
        # The window manager names the window active (all that a wait for _NET_ACTIVE_WINDOW
        # sees) before the input focus is on it when the program is slow to take it, and a
        # question shown as its window was raised has the focus go to the window and back: keys
        # typed meanwhile went to the window that had the focus (a question's Yes never reached the
        # question). A user types once the window shows the focus and keeps it (three looks 50 ms
        # apart, within 5 s, as many times longer as the machine is busier: a window manager and a
        # program slow to get to the request went on with the activation after the next steps had
        # begun); so do we, in the input server (or e2e_focus) rather than a process per look. A
        # window that does not take the focus itself (the tray's host): keys go as they go.
        try:
            want = int(w["winid"], 0)
        except (ValueError, TypeError):
            self.x(["xdotool", "windowactivate", "--sync", w["winid"]])
            return
        within = str(int(5000 * machine_scale()))
        if self._input(["activate", str(want), "3", "50", within]) is not None:
            return
        self.x(["xdotool", "windowactivate", "--sync", w["winid"]])
        self.x([os.path.join(self.e2e_dir, "e2e_focus"), str(want), "3", "50", within])

    def focus_window(self):
        answer = self._input(["focus"])
        if answer:
            return int(answer[0])
        try:
            return int(self.x(["xdotool", "getwindowfocus"]).strip() or "0")
        except ValueError:
            return 0

    def active_window(self):
        """The window the window manager names active (X window number), 0 for none."""
        answer = self._input(["active"])
        if answer:
            return int(answer[0])
        try:
            return int(self.x(["xdotool", "getactivewindow"]).strip() or "0")
        except ValueError:
            return 0

    def key(self, *keys, window=None):
        """Presses keys ("Return", "alt+f", "Escape") on the focused window or on `window`."""
        if window is not None:
            self.activate(window)
        if self._input(["key", "60"] + list(keys)) is None:
            self.x(["xdotool", "key", "--clearmodifiers", "--delay", "60"] + list(keys), check_rc=True)

    def type(self, text, window=None):
        if window is not None:
            self.activate(window)
        if self._input(["type", "20", text.encode("utf-8").hex()]) is None:
            self.x(["xdotool", "type", "--clearmodifiers", "--delay", "20", text], check_rc=True)

    def move_argv(self, x, y):
        """xdotool's words that move the pointer to x, y and wait until it is there. Where it is
        there already, no waiting: xdotool would wait for a motion that never comes."""
        at = (int(x), int(y))
        sync = [] if getattr(self, "_pointer", None) == at else ["--sync"]
        self._pointer = at
        return ["xdotool", "mousemove"] + sync + [str(at[0]), str(at[1])]

    def click(self, x, y, button=1, double=False):
        if self._input(["move", str(int(x)), str(int(y))]) is not None:
            self._pointer = (int(x), int(y))
            if self._input(["click", str(button), "2" if double else "1", "80"]) is not None:
                return
        # One xdotool run: each costs a process start, and "click" pauses after the button
        # even for a single click.
        argv = self.move_argv(x, y)
        if double:
            argv += ["click", "--repeat", "2", "--delay", "80", str(button)]
        else:
            argv += ["mousedown", str(button), "mouseup", str(button)]
        self.x(argv, check_rc=True)

    def drag(self, x0, y0, x1, y1):
        steps = [(x0 + (x1 - x0) * i // 5, y0 + (y1 - y0) * i // 5) for i in range(1, 6)]  # as a hand moves
        if self._input(["move", str(int(x0)), str(int(y0))]) is not None and self._input(["down", "1"]) is not None:
            for x, y in steps:  # each step seen by the window manager before the next, as from a hand
                if self._input(["move", str(int(x)), str(int(y)), "wm"]) is None:
                    self.x(self.move_argv(x, y))
            self._pointer = (int(x1), int(y1))
            if self._input(["up", "1"]) is None:
                self.x(["xdotool", "mouseup", "1"], check_rc=True)
            return
        self.x(self.move_argv(x0, y0) + ["mousedown", "1"], check_rc=True)
        for x, y in steps:
            self.x(self.move_argv(x, y))
        self.x(["xdotool", "mouseup", "1"], check_rc=True)

    def drag_window(self, w, dx, dy):
        """Drags a window by its title bar (an MDI child's too) by dx, dy pixels. An MDI child's bar
        is taken near its left end, left of the toolkit's buttons; a window of its own by the middle
        of the part on the screen, where its title is: a window manager may put buttons at either
        end (icewm puts two at the left, where a press and drag move nothing)."""
        if w.get("mdi"):
            x = max(w["vx"], w["fx"]) + 40
        else:
            width = int(self.screen.split("x")[0])
            x = (max(w["fx"], 0) + min(w["fx"] + w["fw"], width)) // 2
        y = max(w["vy"], w["fy"]) + (w["y"] - w["fy"]) // 2
        self.drag(x, y, x + dx, y + dy)

    def maximise(self, window):
        """Maximises a program's window as its title bar's button does (the window manager
        asked, as every window manager takes it); returns the window once it fills the screen's
        free part and holds still there."""
        check(self._input(["maximise", str(int(str(window["winid"]), 0))]) is not None,
              "the window manager was asked to maximise %r" % window["title"])
        sw, sh = (int(v) for v in self.screen.split("x")[:2])
        last = [None]

        def filled():
            now = self.read_again(window)
            key = now and (now["fx"], now["fy"], now["fw"], now["fh"])
            steady = key is not None and key == last[0] and now["fw"] >= sw * 9 // 10 and now["fh"] >= sh * 3 // 4
            last[0] = key
            return now if steady else None
        return wait_for(filled, 10, interval=0.2, what="%r to fill the screen" % window["title"])

    def bring_forward(self, window):
        """A window that another one covers is brought to the front, as a user does: its frame by
        the window manager, an MDI child then by a click on the part of its title bar that no other
        child covers (the children in front of it would otherwise take the click)."""
        if not window["active"]:
            self.activate(window)
        if window.get("mdi") and not window.get("front") and "gx" in window:
            self.click(window["gx"], window["gy"])
            owner = [p for p in self.programs if p.running() and os.path.exists(p.socket_path)]
            wait_for(lambda: any(w.get("front") for p in owner
                                 for w in p.windows(procedure=window["procedure"], title=window["title"])
                                 if w["winid"] == window["winid"] and w["title"] == window["title"] and
                                 w["procedure"] == window["procedure"]), 5,
                     what="%r to come in front" % window["title"])

    def screen_origin(self, winid):
        """Where the X server has the top-left corner of a top-level window's client area, or None."""
        answer = self._input(["origin", str(winid)])
        if answer is not None:
            return (int(answer[0]), int(answer[1])) if len(answer) == 2 else None
        done = subprocess.run(["xwininfo", "-id", str(winid)], env=self.env, capture_output=True, text=True,
                              timeout=10)
        x = re.search(r"Absolute upper-left X:\s+(-?\d+)", done.stdout)
        y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", done.stdout)
        return (int(x.group(1)), int(y.group(1))) if done.returncode == 0 and x and y else None

    def read_again(self, window):
        """The window as its program shows it now (by its X id and title), or None."""
        for p in self.programs:
            if p.running() and os.path.exists(p.socket_path):
                try:
                    for w in p.windows(title=window["title"]):
                        if w["winid"] == window["winid"] and w["title"] == window["title"]:
                            return w
                except (OSError, ValueError, Failure):
                    pass
        return None

    def click_control(self, window, name, button=1, double=False):
        def aim(w):
            c = control(w, name)
            x, y = c["x"] + c["w"] // 2, c["y"] + c["h"] // 2
            if "checked" in c:  # a check box or radio takes clicks on its box and text only
                x = c["x"] + min(8, c["w"] // 2)
            seen = w["vx"] <= x < w["vx"] + w["vw"] and w["vy"] <= y < w["vy"] + w["vh"]
            return c, x, y, seen

        c, x, y, seen = aim(window)
        if not seen:
            # A window read the moment it showed holds the toolkit's first guess of its place;
            # the window manager places it a moment later: read it again until its controls
            # lie where it is seen.
            def placed():
                w = self.read_again(window)
                return w if w and aim(w)[3] else None
            try:
                window = wait_for(placed, 5, what="the window to be placed")
                c, x, y, seen = aim(window)
            except Failure:
                pass
        check(c["visible"], "control %r of %r is not visible" % (name, window["title"]))
        check(c["enabled"], "control %r of %r is disabled" % (name, window["title"]))
        check(seen, "control %r of %r lies where the window cannot be seen (%d,%d outside %s)" %
              (name, window["title"], x, y, (window["vx"], window["vy"], window["vw"], window["vh"])))
        self.bring_forward(window)
        # The user clicks where the window is on the screen. A window manager may put a dialog
        # elsewhere than the toolkit was told (icewm, by a title bar's height, for a dialog
        # placed over its parent): the control is found from the dialog's place as X has it.
        if window.get("modal") and window["class"] in TOOLKIT_DIALOGS:
            origin = self.screen_origin(window["winid"])
            if origin:
                x += origin[0] - window["x"]
                y += origin[1] - window["y"]
        self.click(x, y, button, double)

    def type_into(self, window, name, text, replace=True):
        """Clicks into an entry and types, replacing what it held."""
        self.click_control(window, name)
        if replace:
            self.key("ctrl+a")
        self.type(text)
