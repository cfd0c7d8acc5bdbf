"""Reminders as a user meets them while working in another program."""

import os
import re
import subprocess
import threading
import time

from harness import Failure, check, control, machine_scale, wait_for
from journeys.common import first_start, menu
from journeys.tasks import (FORM, REMINDER, choose_tab, fill_basics, fill_message, fill_scheduling, form, later,
                            new_message_task, press_ok, seconds_until)

ASOUNDRC = """pcm.!default {
  type file
  slave.pcm "null"
  file "%s"
  format "raw"
}
"""


def alarm_capture(s):
    """Points the session's sound output at a file, so that an alarm that sounds leaves bytes there."""
    path = os.path.join(s.tmp, "sound.raw")
    with open(os.path.join(s.home, ".asoundrc"), "w") as f:
        f.write(ASOUNDRC % path)
    return path


def new_beeping_reminder(s, p, frame, description, message, hhmm):
    menu(s, p, frame, "File", "New", "Task...")
    form(p)
    fill_basics(s, p, description)
    fill_message(s, p, message)
    f = choose_tab(s, p, "?Tab:Options")
    s.click_control(f, "?SCH:Alarm")
    wait_for(lambda: control(form(p), "?SCH:AlarmFile").get("enabled"), 5, what="the WAV entry to follow Alarm")
    s.type_into(form(p), "?SCH:AlarmFile", "BEEP")
    s.key("Tab")
    fill_scheduling(s, p, hhmm)
    press_ok(s, p)


def net_state(s, winid):
    return s.x(["xprop", "-id", winid, "_NET_WM_STATE"])


def stacking(s):
    """The programs' windows, lowest first, as the X server stacks them (icewm keeps its
    _NET_CLIENT_LIST_STACKING in the order the windows were mapped)."""
    return s.program_windows_stacked()


def other_program_has_focus(s):
    """Two reminders fall due in the same minute while another program holds the focus: both show,
    a step apart, each above the other program (or flagged for the user's attention), the alarm
    sounds, and each is answered, one by the keyboard and one by the mouse."""
    sound = alarm_capture(s)
    p, frame = first_start(s)
    # Chosen as the first reminder's time is typed: the second one's form takes about as long again.
    due = later(15, forms_after=1)
    new_beeping_reminder(s, p, frame, "Feed the cat", "The wet food.", due)
    due = due()
    new_beeping_reminder(s, p, frame, "Take the pills", "Two of them.", due)

    s._helper(["xmessage", "-name", "otherprogram", "-geometry", "600x400+100+100",
               "Another program the user works in"], "otherprogram.log")
    other_win = wait_for(lambda: s.named("otherprogram"), 10,
                         what="the other program's window")[-1]
    s.x(["xdotool", "windowactivate", "--sync", other_win])
    check(s.active_window() == int(other_win), "the other program has the focus before the reminders")
    check(seconds_until(due) > 0, "the other program had the focus before the reminders' time %s" % due)
    s.shoot("other-program-focused", 0)

    found = wait_for(lambda: (lambda r: r if len(r) == 2 else None)(
        [w for w in p.windows(procedure=REMINDER) if w["procedure"] == REMINDER]), max(10, seconds_until(due) + 45),
        what="both reminders to show")
    late = -seconds_until(due)
    check(late <= 40 * machine_scale(), "the reminders came %d s after their time" % late)
    titles = sorted(w["title"] for w in found)
    check(titles == ["Feed the cat", "Take the pills"], "both reminders show: %s" % titles)
    reminders = [p.window(procedure=REMINDER, title=t) for t in titles]
    s.shoot("reminders-over-other-program", 0)
    # Cascaded: the later one a step down and right of the other, both title bars seen.
    places = [(g["fx"], g["fy"]) for g in (s.with_x_geometry(r) for r in reminders)]
    check(abs(places[0][0] - places[1][0]) >= 10 and abs(places[0][1] - places[1][1]) >= 10,
          "the two reminders of one minute open a step apart, not one over the other: %s" % places)

    # The window manager restacks a window, or flags it, a moment after it maps it: waited for.
    for r in reminders:
        rid = int(str(r["winid"]), 0)

        def above_or_flagged():
            order = stacking(s)
            return (rid in order and int(other_win) in order and order.index(rid) > order.index(int(other_win))
                    or "DEMANDS_ATTENTION" in net_state(s, r["winid"]))
        wait_for(above_or_flagged, 5,
                 what="the reminder %r above the program in focus or flagged for attention (stacking %s, state %s)" %
                 (r["title"], stacking(s), net_state(s, r["winid"])))
        check(s.is_viewable(r["winid"]), "the reminder %r is mapped" % r["title"])
    wait_for(lambda: os.path.exists(sound) and os.path.getsize(sound) > 0, 10, what="the alarm to sound")

    # The first by keys: Esc closes it. The second by the mouse: Snooze makes its copy.
    first = p.window(procedure=REMINDER, title="Feed the cat", shot=False)
    s.key("Escape", window=first)
    p.gone(procedure=REMINDER, title="Feed the cat", timeout=5)
    second = p.window(procedure=REMINDER, title="Take the pills", shot=False)
    s.click_control(second, "?Snooze")
    p.gone(procedure=REMINDER, title="Take the pills", timeout=5)
    snoozed = [r for r in s.records("SCHEDULE") if r["Category"] == "Snooze"]
    check([r["Description"].strip() for r in snoozed] == ["Take the pills"],
          "Snooze by the mouse makes one copy of its reminder: %s" % [r["Description"] for r in snoozed])



def options_dialog_open(s):
    """A reminder falls due while the Options dialog is open with a half-typed entry. The dialog
    waits on the frame's thread, the scheduler's tick goes on meanwhile: the reminder shows on time
    and closes by the mouse, and the dialog is still there with what was typed, which OK stores."""
    from journeys.records import choose_tab as setup_tab
    p, frame = first_start(s)
    # Chosen as the time is typed: OK, the dialog opened and the entry typed follow.
    due = new_message_task(s, p, frame, "Stretch your legs", "Walk round the block.", later(15))

    menu(s, p, frame, "File", "Options...")
    p.window(procedure="Setup")
    w = setup_tab(s, p, "Setup", "?Tab:Email")
    typed = "Reminder Tester"
    s.type_into(w, "?EMAIL:SENDERNAME", typed)
    check(seconds_until(due) > 0, "the dialog was open with the entry typed before the reminder's time %s" % due)
    reminder = p.window(procedure=REMINDER, title="Stretch your legs", timeout=max(10, seconds_until(due) + 45))
    late = -seconds_until(due)
    check(late <= 40 * machine_scale(), "the reminder came %d s after its time, with Options open" % late)
    check(control(reminder, "?Message")["text"].strip() == "Walk round the block.", "the reminder shows its text")
    s.shoot("reminder-over-options", 0)
    s.click_control(reminder, "?Close")
    p.gone(procedure=REMINDER, timeout=5)
    setup = p.window(procedure="Setup")
    shown = control(setup, "?EMAIL:SENDERNAME")["text"].strip()
    check(shown == typed, "the dialog keeps what was typed: %r" % shown)
    s.click_control(setup, "?OK")
    p.gone(procedure="Setup")
    stored = [r for r in s.records("CONFIGURATION") if typed in record_text(r)]
    check(stored, "OK stored the typed sender name")


def record_text(record):
    return " ".join(str(v) for v in record.values())


def form_file_dialog_open(s):
    """A reminder falls due while the task form's WAV file dialog is open with a half-typed name:
    the reminder shows on time, closes by the mouse, and the dialog is still there with the name."""
    p, frame = first_start(s)
    # Far enough ahead for the dialog to be open before it, counted from the reminder's last page:
    # on a busy machine as many times longer as the harness's waits allow.
    due = new_message_task(s, p, frame, "Stretch your legs", "Walk round the block.", later(15))

    menu(s, p, frame, "File", "New", "Task...")
    form(p)
    f = choose_tab(s, p, "?Tab:Options")
    with open(os.path.join(s.home, "chime.wav"), "wb") as wav:
        wav.write(b"RIFF")
    s.click_control(f, "?SCH:Alarm")
    wait_for(lambda: control(form(p), "?BrowseWav").get("enabled"), 5, what="Browse to follow the Alarm box")
    s.click_control(form(p), "?BrowseWav")
    p.window(title="Select WAV File for Alarm")
    s.type("chime.wav")
    check(seconds_until(due) > 2, "the file dialog was open with the name typed before the reminder's time %s: "
          "%d s to spare" % (due, seconds_until(due)))

    reminder = p.window(procedure=REMINDER, title="Stretch your legs", timeout=max(10, seconds_until(due) + 45))
    late = -seconds_until(due)
    check(late <= 40 * machine_scale(), "the reminder came %d s after its time, with a file dialog open" % late)
    s.shoot("reminder-over-file-dialog", 0)
    s.click_control(reminder, "?Close")
    p.gone(procedure=REMINDER, title="Stretch your legs", timeout=5)
    # Enter in the dialog takes the name typed before the reminder came.
    s.key("Return", window=p.window(title="Select WAV File for Alarm"))
    p.gone(title="Select WAV File for Alarm")
    chosen = wait_for(lambda: control(form(p), "?SCH:AlarmFile")["text"].strip(), 5, what="the chosen file")
    check(chosen.endswith("chime.wav"), "the dialog kept the typed name through the reminder: %r" % chosen)


def seen_at(s, x, y):
    """The window of the root that the user sees at a point of the screen (the pointer is over
    it): a window manager's frame around a client, or a window it does not frame."""
    out = s.x(["xdotool", "mousemove", "--sync", str(x), str(y), "getmouselocation", "--shell"])
    found = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(found.get("WINDOW", "0"))


def root_child_of(s, winid):
    """The window of the root that holds `winid`: the frame the window manager put around it."""
    root = int(re.search(r"Root window id: (0x[0-9a-f]+)", s.x(["xwininfo", "-tree", "-id", str(winid)])).group(1), 16)
    while True:
        m = re.search(r"Parent window id: (0x[0-9a-f]+)", s.x(["xwininfo", "-tree", "-id", str(winid)]))
        parent = int(m.group(1), 16) if m else root
        if parent == root:
            return winid
        winid = parent


def frame_has_focus(s):
    """A reminder falls due while the user works in ov98's own main window: it comes to the front,
    above the frame, is mapped, is the top window, and is what the screen shows at every point of
    it (in the picture of the screen too)."""
    from journeys.common import FRAME
    p, frame = first_start(s)
    due = new_message_task(s, p, frame, "Stand up", "Time for a walk.", later(10))

    # The user works in the frame: it is active and takes clicks until the reminder comes.
    frame = p.window(procedure=FRAME, shot=False)
    s.activate(frame)
    s.click(frame["x"] + frame["w"] // 2, frame["y"] + frame["h"] // 2)
    wait_for(lambda: s.active_window() == int(str(frame["winid"]), 0), 10,
             what="the frame to have the focus")
    # ... and goes on pressing keys in it (Shift, which changes nothing) while the reminder opens.
    typing = threading.Event()

    def keep_typing():
        # By the journey's input server: a process a key, twenty a second, took more of the
        # processor than the program the journey looks at.
        while not typing.is_set():
            try:
                s.key("shift")
            except Failure:  # a key that did not go changes nothing the journey checks
                pass
            typing.wait(0.05)
    typist = threading.Thread(target=keep_typing, daemon=True)
    typist.start()
    try:
        check(seconds_until(due) > 0, "the user worked in the frame before the reminder's time %s" % due)
        reminder = p.window(procedure=REMINDER, title="Stand up", timeout=max(10, seconds_until(due) + 45))
    finally:
        typing.set()
        typist.join(15)
    late = -seconds_until(due)
    check(late <= 40 * machine_scale(), "the reminder came %d s after its time" % late)
    rid, fid = int(str(reminder["winid"]), 0), int(str(frame["winid"]), 0)

    def in_front():
        order = stacking(s)
        return rid in order and fid in order and order.index(rid) > order.index(fid)
    wait_for(in_front, 10, what="the reminder above the frame (stacking %s, frame %#x, reminder %#x)" %
             (stacking(s), fid, rid))
    check(s.is_viewable(reminder["winid"]), "the reminder is mapped")
    # The top window of the desktop's windows (the tray host is a dock, kept above them all); the
    # window manager may put it above the frame and above the rest in steps.
    wait_for(lambda: (lambda order: order and order[-1] == rid)(stacking(s)), 5,
             what="the reminder to be the top window: stacking %s, reminder %#x" % (stacking(s), rid))
    # What the user sees at the reminder's corners and middle is the reminder, and so the picture.
    r = s.with_x_geometry(p.window(procedure=REMINDER, title="Stand up", shot=False))
    points = [(r["vx"] + dx, r["vy"] + dy) for dx in (4, r["vw"] // 2, r["vw"] - 5)
              for dy in (4, r["vh"] // 2, r["vh"] - 5)]
    outer = root_child_of(s, rid)
    seen = [(x, y, seen_at(s, x, y)) for x, y in points]
    hidden = [(x, y, "%#x" % w) for x, y, w in seen if w not in (rid, outer)]
    s.shoot("reminder-over-frame", 0)
    check(not hidden, "the reminder (%#x, framed by %#x) is seen whole; other windows show at %s" %
          (rid, outer, hidden))
    s.click_control(p.window(procedure=REMINDER, title="Stand up"), "?Close")
    p.gone(procedure=REMINDER, title="Stand up", timeout=5)


def due_moment(hhmm):
    """The wall-clock moment (time.time()) of a time of day a little ahead, in the programs' zone
    (UTC, as the journeys run them), as the tasks store it."""
    h, m = (int(v) for v in hhmm.split(":"))
    now = time.time()
    moment = now - now % 86400 + h * 3600 + m * 60
    return moment + 86400 if moment < now - 12 * 3600 else moment  # past midnight


def work_across(s, p, title, due_at, act, what, procedure=REMINDER):
    """The user works from 8 s before `due_at` to 10 s after it, `act` every 300 ms: the reminder
    `title` (a window of `procedure`, or a plain box where that is None) is then the top window of
    the screen, by the X server's own stacking, within a second of its due second, and stays it
    at every reading (some five a second) from then to the end. A second is the time on a quiet
    machine: on a busy one the program's timer and the window's set-up wait their turn for the
    processor, and the time allowed is as many times longer as the harness's waits are
    (machine_scale); the work and the readings then go on for 8 s after it. Returns the reminder."""
    check(time.time() < due_at - 8, "the set-up ended %.0f s before the reminder %r is due, not 8 s or more" %
          (due_at - time.time(), title))
    wait_for(lambda: time.time() >= due_at - 8, max(10, due_at - time.time()), interval=0.2,
             what="8 s before the reminder %r is due" % title)
    allowed = 2 * machine_scale()  # the due second, and a second
    deadline = due_at + allowed
    end = max(due_at + 10, deadline + 8)
    stop = threading.Event()
    errors = []

    def work():
        try:
            while not stop.is_set() and time.time() < end:
                started = time.time()
                act()
                stop.wait(max(0.0, 0.3 - (time.time() - started)))
        except Exception as e:  # said by the journey
            errors.append(e)
    worker = threading.Thread(target=work, daemon=True)
    worker.start()
    try:
        reminder, on_top = None, None
        while time.time() < end:
            if reminder is None:
                found = [w for w in p.windows(title=title, procedure=procedure,
                                              cls=None if procedure else "QMessageBox")
                         if w["title"] == title and
                         (w["procedure"] == procedure if procedure else w["class"] == "QMessageBox")]
                reminder = found[0] if found else None
            if reminder is not None and s.top_window() == int(str(reminder["winid"]), 0):
                on_top = time.time()
                break
            if time.time() > deadline + 8:
                break
            time.sleep(0.05)
        stacked = s.program_windows_stacked()
        s.shoot("reminder-%s-%s" % (title, what), 0)
        check(reminder is not None, "the reminder %r shows while the user works in %s; open: %s" %
              (title, what, p.describe()))
        rid = int(str(reminder["winid"]), 0)
        check(on_top is not None and on_top <= deadline,
              "the reminder %r (%#x) is the top window within %.1f s of its due moment (a second of its due second, "
              "the machine's load allowed for) while the user works in %s: %s; stacking (lowest first) %s, focus %#x" %
              (title, rid, allowed, what, "on top %.1f s after it" % (on_top - due_at) if on_top else "never on top",
               stacked, s.focus_window()))
        print("the reminder %r was the top window %.1f s after its due moment, the user working in %s" %
              (title, on_top - due_at, what))
        readings, under = 0, []
        while time.time() < end:
            stacked = s.program_windows_stacked()
            readings += 1
            if not stacked or stacked[-1] != rid:
                under.append((round(time.time() - due_at, 1), ["%#x" % w for w in stacked[-3:]]))
            time.sleep(0.15)
        print("%d readings of the stacking while the user worked on, the reminder under another window in %d" %
              (readings, len(under)))
        check(not under, "the reminder %r (%#x) stays the top window while the user works in %s: under another "
              "window in %d of %d readings (seconds after its due moment, the top windows): %s" %
              (title, rid, what, len(under), readings, under[:10]))
        stacked = s.program_windows_stacked()
        s.shoot("reminder-%s-%s-10s-later" % (title, what), 0)
        check(stacked and stacked[-1] == rid,
              "the reminder %r (%#x) is still the top window 10 s after its due second, the user working in %s: "
              "stacking (lowest first) %s" % (title, rid, what, stacked))
        check(s.is_viewable(reminder["winid"]), "the reminder %r is mapped" % title)
    finally:
        stop.set()
        worker.join(15)
    check(not errors, "the user's work went on: %s" % errors)
    return reminder


def user_at_work(s):
    """Two reminders fall due while the user works as users do: the first while they click about in
    ov98's frame every 300 ms, the second while they type in another program they clicked into.
    Each is the top window of the screen within a second of its due second and stays the top
    window while the work goes on; the keys typed into the other program across the due second
    all arrive there."""
    from journeys.common import FRAME
    p, frame = first_start(s)
    # Chosen as the first time is typed: the second task's form takes about as long again, and the
    # work starts 8 s before it.
    first = new_message_task(s, p, frame, "Stand up", "Time for a walk.", later(15, forms_after=1))
    second = time.strftime("%H:%M", time.gmtime(due_moment(first) + 60))
    new_message_task(s, p, p.window(procedure=FRAME, shot=False), "Drink water", "A glass of it.", second)

    # In the frame: clicks at the left edge of the schedule list, clear of the middle of the
    # screen where the reminder opens (not on the New button below it, whose form the user would
    # open in front of the reminder).
    frame = p.window(procedure=FRAME, shot=False)
    s.activate(frame)
    listed = [c for c in p.window(procedure="BrowseSchedule", shot=False)["controls"] if "rows" in c]
    check(listed and listed[0]["visible"], "the schedule list shows: %s" % listed)
    at = (listed[0]["x"] + 12, listed[0]["y"] + listed[0]["h"] * 2 // 3)
    reminder = work_across(s, p, "Stand up", due_moment(first), lambda: s.click(*at), "the frame")
    check(not (reminder["fx"] <= at[0] < reminder["fx"] + reminder["fw"] and
               reminder["fy"] <= at[1] < reminder["fy"] + reminder["fh"]),
          "the clicks on the frame at %s fell beside the reminder %s" %
          (at, (reminder["fx"], reminder["fy"], reminder["fw"], reminder["fh"])))
    s.click_control(p.window(procedure=REMINDER, title="Stand up"), "?Close")
    p.gone(procedure=REMINDER, title="Stand up", timeout=5)

    # In another program: clicked into once, then a letter typed every 300 ms.
    typing_elsewhere(s, p, "Drink water", due_moment(second), LETTERS, REMINDER)
    s.click_control(p.window(procedure=REMINDER, title="Drink water"), "?Close")
    p.gone(procedure=REMINDER, title="Drink water", timeout=5)


def clicking_elsewhere(s):
    """A reminder falls due while the user clicks about in another program, a click every 300 ms
    from 8 s before its due second to 10 s after it, each click raising that program's window: the
    reminder is the top window of the screen within a second of its due second and at every
    reading after it, above the program clicked in, and takes none of the clicks' keys: the other
    program keeps the focus and gets every click."""
    p, frame = first_start(s)
    # Chosen as the time is typed: the other program started, and the work 8 s before it, follow.
    due = new_message_task(s, p, frame, "Stand up", "Time for a walk.", later(15))
    other, _ = s.start_typist("Another program", "360x300+20+80")
    s.x(["xdotool", "windowactivate", "--sync", str(other)])
    wait_for(lambda: s.focus_window() == other, 5, what="the other program to have the keys")
    clicks = []

    def click():
        s.x(s.move_argv(120, 240) + ["mousedown", "1", "mouseup", "1"], check_rc=True)
        clicks.append(time.time())
    reminder = work_across(s, p, "Stand up", due_moment(due), click, "another program clicked")
    check(s.focus_window() == other, "the other program clicked in keeps the keys: focus %#x" % s.focus_window())
    log = [path for path in (os.path.join(s.out_dir, f) for f in os.listdir(s.out_dir)) if "typist" in path]
    got = sum(open(path, errors="replace").read().count("<click>") for path in log)
    check(got == len(clicks), "every click reached the other program: %d clicked, %d arrived" % (len(clicks), got))
    s.click_control(p.window(procedure=REMINDER, title=reminder["title"]), "?Close")
    p.gone(procedure=REMINDER, title="Stand up", timeout=5)


def own_box_before_reminder(s):
    """The user's own box is open when a reminder falls due: File > New > Task, OK with nothing
    typed asks for what is missing ("Missing Information"), and the box is left open across the
    reminder's minute. The reminder shows above the frame and the form, and the box stays the top
    window with the keys at every reading for five seconds. Return answers the box, and what the
    user types next goes into the form's Description, the reminder's text untouched; the reminder
    stays above the form."""
    from journeys.common import FRAME
    p, frame = first_start(s)
    # Chosen as the time is typed: OK, a new form and its box follow.
    due = new_message_task(s, p, frame, "Feed the cat", "The wet food.", later(15))
    menu(s, p, p.window(procedure=FRAME, shot=False), "File", "New", "Task...")
    f = form(p)
    formid = int(str(f["winid"]), 0)
    s.click_control(f, "?OK")
    box = wait_for(lambda: [w for w in p.windows(title="Missing Information")
                            if w["title"] == "Missing Information"], 10,
                   what="the Missing Information box")[0]
    bid = int(str(box["winid"]), 0)
    wait_for(lambda: s.top_window() == bid and s.focus_window() == bid, 10,
             what="the box on top with the keys: stacking %s, focus %#x" % (stacking(s), s.focus_window()))
    check(seconds_until(due) > 3, "the box is open before the reminder's minute (%d s to go)" % seconds_until(due))

    reminder = p.window(procedure=REMINDER, title="Feed the cat", timeout=max(10, seconds_until(due) + 45), shot=False)
    rid = int(str(reminder["winid"]), 0)
    fid = int(str(p.window(procedure=FRAME, shot=False)["winid"]), 0)
    readings, wrong = 0, []
    end = time.time() + 5
    while time.time() < end:
        order, focus = stacking(s), s.focus_window()
        readings += 1
        if not order or order[-1] != bid or focus != bid:
            wrong.append((["%#x" % w for w in order[-3:]], "%#x" % focus))
        time.sleep(0.1)
    s.shoot("box-over-reminder", 0)
    check(not wrong, "the box (%#x) stays the top window with the keys once the reminder (%#x) shows: not so in %d "
          "of %d readings (top windows, focus): %s" % (bid, rid, len(wrong), readings, wrong[:10]))
    order = stacking(s)
    check(all(w in order for w in (rid, fid, formid)) and order.index(rid) > order.index(formid) and
          order.index(rid) > order.index(fid),
          "the reminder %#x stands above the form %#x and the frame %#x: stacking %s" % (rid, formid, fid, order))

    s.key("Return")
    wait_for(lambda: not [w for w in p.windows(title="Missing Information") if w["title"] == "Missing Information"], 5,
             what="Return to answer the box")
    s.type("Water the plants")

    def typed_into():
        return [c["name"] for c in form(p, shot=False).get("controls", [])
                if c.get("text", "").strip() == "Water the plants"]
    wait_for(typed_into, 5, what="the typed text in the form's field the box named: focus %#x (form %#x, reminder "
             "%#x)" % (s.focus_window(), formid, rid))
    shown = control(p.window(procedure=REMINDER, title="Feed the cat", shot=False), "?Message")["text"]
    check(shown.strip() == "The wet food.", "the reminder's text is as it came: %r" % shown)
    order = stacking(s)
    check(order.index(rid) > order.index(formid), "the reminder stays above the form: %s" % order)
    s.shoot("typed-into-form", 0)
    s.click_control(p.window(procedure=REMINDER, title="Feed the cat"), "?Close")
    p.gone(procedure=REMINDER, title="Feed the cat", timeout=5)


# What the user types into another program: letters, and Space and Return among them, either of
# which would press a focused box's default button. Pairs of the key pressed and the text it types.
LETTERS = [(c, c) for c in "abcdefghijklmnopqrstuvwxyz"]
BOX_KEYS = [("a", "a"), ("b", "b"), ("space", " "), ("c", "c"), ("Return", "\n"), ("d", "d")]


def typing_elsewhere(s, p, title, due_at, keys=BOX_KEYS, procedure=None, geometry="360x300+20+80", at=(120, 240)):
    """The user clicks into another program (its window at `geometry`) once, at `at`, and types
    `keys` there, one every 300 ms, across `due_at`: the window `title` (of `procedure`, or a plain
    box where that is None) is the top window by then and stays it (work_across), and every key
    arrives in the other program (a click before each key would hand the keys back to it after a
    window that took them). Returns that window and the other program's X window."""
    other, typed = s.start_typist("Another program", geometry)
    s.x(["xdotool", "windowactivate", "--sync", str(other)])
    wait_for(lambda: s.focus_window() == other, 5, what="the other program to have the keys")
    sent = []

    def click_and_type():
        key, char = keys[len(sent) % len(keys)]
        if not sent:
            s.click(*at)
        s.key(key)
        sent.append(char)
    window = work_across(s, p, title, due_at, click_and_type, "another program", procedure=procedure)
    wait_for(lambda: len(typed()) >= len(sent), 5, what="the typed keys to arrive")
    check(typed() == "".join(sent), "every key typed into the other program arrived there: typed %r, arrived %r" %
          ("".join(sent), typed()))
    return window, other


def box_while_typing_elsewhere(s, p, title, due_at):
    """The plain box `title` seen while the user types into another program (typing_elsewhere)."""
    return typing_elsewhere(s, p, title, due_at)[0]


def click_box_button(s, box, caption):
    """A click on the button `caption` of the plain box `box`, at its place on the box where X
    shows it (the toolkit may still hold the place the box had before the window manager framed
    it)."""
    button = [c for c in box.get("controls", []) if c.get("text", "").replace("&", "") == caption]
    check(button, "the box has a %s button: %s" % (caption, box.get("controls")))
    seen = s.with_x_geometry(box)
    s.click(seen["vx"] + button[0]["x"] - box["x"] + button[0]["w"] // 2,
            seen["vy"] + button[0]["y"] - box["y"] + button[0]["h"] // 2)


def plain_box_at_work(s):
    """With reminders set to show as plain message boxes, one falls due while the user types in
    another program they clicked into: the box is the top window of the screen within a second of
    its due second and stays it while the user types on; every key typed goes on into the other
    program (none lands on the box's OK, closing the reminder unseen). The box holds no other
    window: the user opens a menu of the frame meanwhile, the box staying above it, and the next
    reminder shows on time while it waits. The user then answers it by a click on OK."""
    ini = os.path.join(s.env["XDG_CONFIG_HOME"], "orvane", "OV98.INI")
    os.makedirs(os.path.dirname(ini), exist_ok=True)
    with open(ini, "w") as f:
        f.write("[Settings]\nUseWinMessage=1\n")
    p, frame = first_start(s)
    # Chosen as the first time is typed: the second task's form takes about as long again, and the
    # typing starts 8 s before it.
    due = new_message_task(s, p, frame, "Call the garage", "Ask about the brakes.", later(15, forms_after=1))
    next_due = time.strftime("%H:%M", time.gmtime(due_moment(due) + 60))
    from journeys.common import FRAME
    new_message_task(s, p, p.window(procedure=FRAME, shot=False), "Feed the cat", "The wet food.", next_due)

    box = box_while_typing_elsewhere(s, p, "Call the garage", due_moment(due))
    check(any("Ask about the brakes." in c.get("text", "") for c in box.get("controls", [])),
          "the box shows the reminder's message: %s" % box.get("controls"))
    # The box holds nothing else: the user goes on in the program's own window while it waits.
    from journeys.common import bar_item, click_box, open_popup
    frame = p.window(procedure=FRAME, shot=False)
    s.activate(frame)
    click_box(s, bar_item(frame, "Help"))
    open_popup(p)
    s.key("Escape")
    wait_for(lambda: not p.windows(cls="QMenu"), 5, what="the menu to close")
    check(s.top_window() == int(str(box["winid"]), 0), "the box stays above the frame the user works in")
    # ... and the scheduler too: the next reminder shows on time while the first still waits.
    wait_for(lambda: [w for w in p.windows(title="Feed the cat", cls="QMessageBox")
                      if w["title"] == "Feed the cat" and w["class"] == "QMessageBox"],
             max(10, due_moment(next_due) - time.time() + 10), what="the next reminder while the first box waits")
    late = time.time() - due_moment(next_due)
    check(late <= 10 * machine_scale(), "the next reminder came %.0f s after its time" % late)
    check([w for w in p.windows(title="Call the garage")
           if w["title"] == "Call the garage"], "the first box still waits for its answer")

    # The user answers each by a click on its OK, the newer first: it lies over the other.
    def box_of(title):
        found = [w for w in p.windows(cls="QMessageBox") if w["title"] == title and w["class"] == "QMessageBox"]
        return found[0] if found else None

    for title, other_title in (("Feed the cat", "Call the garage"), ("Call the garage", None)):
        box = box_of(title)
        # Shown by the program before the window manager maps and stacks it (and the other box
        # closed before the window manager lets it go): waited for as the user sees it.
        wait_for(lambda: int(str(box["winid"]), 0) == s.top_window(), 5,
                 what="the box %r to be the top window: stacking %s" % (title, stacking(s)))
        click_box_button(s, box, "OK")
        wait_for(lambda: box_of(title) is None, 5, what="the box %r to close on OK" % title)
        check(other_title is None or box_of(other_title), "the box %r stays until it is answered" % other_title)


def new_skippable_task(s, p, frame, description):
    """A new message task `description`, set to give the option to skip it; returns its time,
    chosen as it is typed, with room for the option, OK and the caller's next steps (a window to
    open or click into, and 8 s of the user's work) before it."""
    due = later(20)
    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=False)
    fill_basics(s, p, description)
    fill_message(s, p, "Ask about the brakes.")
    fill_scheduling(s, p, due)
    f = choose_tab(s, p, "?Tab:Options")
    from journeys.common import click_box
    click_box(s, control(f, "?SCH:UserSkip"))
    f = p.window(procedure=f["procedure"], shot=False)
    check(control(f, "?SCH:UserSkip").get("checked"), "the option to skip is ticked: %s" % control(f, "?SCH:UserSkip"))
    press_ok(s, p)
    return due()


def confirm_at_work(s):
    """A task set to give the option to skip it falls due while the user types in another program
    they clicked into: the question "... is due to run.  Run it now?" is the top window of the
    screen within a second of the due second and stays it while the user types on, Space and
    Return among the keys; every key goes on into the other program (none answers the question
    with its default No, skipping the task unseen). The user then clicks Yes, and the task runs:
    its reminder shows."""
    p, frame = first_start(s)
    due = new_skippable_task(s, p, frame, "Call the garage")
    box = box_while_typing_elsewhere(s, p, "Confirm Task", due_moment(due))
    check(any("Call the garage is due to run." in c.get("text", "") for c in box.get("controls", [])),
          "the question names the task: %s" % box.get("controls"))
    click_box_button(s, box, "Yes")
    p.window(procedure=REMINDER, title="Call the garage", timeout=20)
    check(not [w for w in p.windows(title="Confirm Task")
               if w["title"] == "Confirm Task"], "the question closed on Yes")


def failed_program_at_work(s):
    """A new user's program task names a program that is not there (logging is off, as it is
    until the user turns it on). It falls due while the user types in another program they
    clicked into: the box "Could not start ..." is the top window within a second of the due
    second and stays it while the user types on, Space and Return among the keys; every key goes
    on into the other program (none closes the box unseen). The user then clicks its OK."""
    from journeys.program_task import new_program_task
    p, frame = first_start(s)
    new_program_task(s, p, frame, "Start the backup")
    f = choose_tab(s, p, "?Tab:Program")
    s.type_into(f, "?SCH:Command", "no-such-backup-4711")
    s.key("Tab")
    # Chosen as the time is typed: OK, the other program started, and the typing 8 s before it.
    due = later(15)
    fill_scheduling(s, p, due)
    press_ok(s, p)
    due = due()

    title = "Error Code 2 FILE NOT FOUND.  CHECK THE TASK/SCRIPT PARAMETERS OR NETWORK CONNECTIONS."
    box = box_while_typing_elsewhere(s, p, title, due_moment(due))
    check(any("Could not start no-such-backup-4711." in c.get("text", "") for c in box.get("controls", [])),
          "the box names the program: %s" % box.get("controls"))
    click_box_button(s, box, "OK")
    wait_for(lambda: not [w for w in p.windows() if w["title"] == title], 5, what="the box to close on OK")


def reminder_from_tray_at_work(s):
    """With the frame closed to the tray and set to come back before a task runs, a reminder
    falls due while the user types in another program they clicked into: the frame comes back
    without taking the keys, and the reminder is the top window within a second of its due second
    and stays it, while every key typed across the due second goes on into the other program."""
    from journeys.first_hour import tick_general_options
    p, frame = first_start(s)
    tick_general_options(s, p, frame, "?GLO:TRAYONCLOSE", "?TASK:RESTOREONRUNPROGRAM")
    # Set with the form's last page, far enough ahead for the frame to be closed and the user at
    # work in the other program before it (the lead is stretched on a busy machine).
    due = new_message_task(s, p, p.window(procedure="Main", shot=False), "Water the plants",
                           "The ones by the window.", later(20))
    s.key("alt+F4", window=p.window(procedure="Main", shot=False))
    wait_for(lambda: not [w for w in p.windows(procedure="Main")
                          if w["procedure"] == "Main"], 5, what="the frame to hide")
    check(seconds_until(due) > 10, "the frame was closed to the tray before the reminder's time %s: %d s to spare" %
          (due, seconds_until(due)))

    _, other = typing_elsewhere(s, p, "Water the plants", due_moment(due), LETTERS, REMINDER)
    check(s.focus_window() == other, "the other program still has the keys: focus %#x" % s.focus_window())
    check([w for w in p.windows(procedure="Main")
           if w["procedure"] == "Main"], "the frame came back from the tray for the task")
    s.click_control(p.window(procedure=REMINDER, title="Water the plants"), "?Close")
    p.gone(procedure=REMINDER, title="Water the plants", timeout=5)


def visible_point(s, w, top=False):
    """A point of the window `w` (a window record of the program) that the user sees, that is not
    covered by another window: on its title bar where `top`, else inside it. None when none is."""
    winid = int(str(w["winid"]), 0)
    own = (winid, root_child_of(s, winid))
    w = s.with_x_geometry(w)  # where X has it: moved by others than the toolkit, it may not know yet
    xs = [w["fx"] + w["fw"] * k // 8 for k in range(1, 8)]
    ys = [w["fy"] + (w["vy"] - w["fy"]) // 2] if top else [w["vy"] + w["vh"] * k // 6 for k in range(1, 6)]
    for y in ys:
        for x in xs:
            if seen_at(s, x, y) in own:
                return x, y
    return None


def user_windows_over_reminders(s):
    """A reminder and another task's advance warning fall due while the user works in the frame,
    and are left open. The user opens File > New > Task...: the form comes in front of both with the
    keys, and a click into its Description and the keys typed go into it, not into the reminder.
    Emptied, OK asks for the description: the "Missing Information" box is the top window of the
    screen and has the keys, and Return answers it. A click on the reminder brings it in front of
    the form, a click on the form's title bar brings the form back above it, and a click in the
    frame leaves the reminder above the frame."""
    from journeys.steps import type_warning
    from journeys.common import FRAME
    from journeys.tasks import due_day, fill_scheduling, new_task_scheduling
    p, frame = first_start(s)
    # Chosen as the first time is typed: the second task's form, its warning at that time to type
    # as well, takes up to twice as long as the first took up to its time.
    due = new_message_task(s, p, frame, "Feed the cat", "The wet food.", later(10, forms_after=2))
    next_due = time.strftime("%H:%M", time.gmtime(due_moment(due) + 600))
    new_task_scheduling(s, p, p.window(procedure=FRAME, shot=False), "Stand-up", "Stand-up in room 4.")
    fill_scheduling(s, p, next_due)
    type_warning(s, p, due_day(due), due, due_day(next_due))
    press_ok(s, p)
    check(seconds_until(due) > 0, "both tasks were stored before the reminder's time %s" % due)

    warning_title = "Advanced Warning: Stand-up"
    reminder = p.window(procedure=REMINDER, title="Feed the cat", timeout=max(10, seconds_until(due) + 60))
    warning = p.window(title=warning_title, timeout=30)
    rid, wid = int(str(reminder["winid"]), 0), int(str(warning["winid"]), 0)
    frame = p.window(procedure=FRAME, shot=False)
    fid = int(str(frame["winid"]), 0)

    def above(a, b):
        order = stacking(s)
        return a in order and b in order and order.index(a) > order.index(b)
    wait_for(lambda: above(rid, fid) and above(wid, fid), 10,
             what="the reminder and the warning above the frame: stacking %s" % stacking(s))
    s.shoot("reminder-and-warning-open", 0)

    menu(s, p, frame, "File", "New", "Task...")
    f = form(p)
    formid = int(str(f["winid"]), 0)
    wait_for(lambda: s.top_window() == formid and s.focus_window() == formid, 10,
             what="the task form in front of the reminders with the keys: stacking %s, focus %#x, form %#x" %
             (stacking(s), s.focus_window(), formid))
    s.shoot("form-over-reminders", 0)
    s.type_into(form(p), "?SCH:Description", "Water the plants")
    wait_for(lambda: control(form(p), "?SCH:Description")["text"].strip() == "Water the plants", 5,
             what="the typed description in the form: %r" % control(form(p), "?SCH:Description")["text"])
    shown = control(p.window(procedure=REMINDER, title="Feed the cat", shot=False), "?Message")["text"]
    check(shown.strip() == "The wet food.", "the reminder's text is as it came: %r" % shown)

    # Emptied, the description is missing: the box that says so is in front, with the keys.
    s.key("ctrl+a")
    s.key("BackSpace")
    s.click_control(form(p), "?OK")
    box = wait_for(lambda: [w for w in p.windows(title="Missing Information")
                            if w["title"] == "Missing Information"], 10,
                   what="the Missing Information box")[0]
    bid = int(str(box["winid"]), 0)
    wait_for(lambda: s.top_window() == bid and s.focus_window() == bid, 10,
             what="the Missing Information box on top with the keys: stacking %s, focus %#x, box %#x" %
             (stacking(s), s.focus_window(), bid))
    s.shoot("missing-information-over-reminders", 0)
    s.key("Return")
    wait_for(lambda: not [w for w in p.windows(title="Missing Information") if w["title"] == "Missing Information"], 5,
             what="Return to answer the box")
    form(p)

    # The form covers the reminder: the reminder is moved to the screen's lower right corner, out
    # from under most of the form. A click on the reminder then brings it in front of the form;
    # one on the form's title bar the form.
    r = p.window(procedure=REMINDER, title="Feed the cat", shot=False)
    width, height = (int(v) for v in s.x(["xdotool", "getdisplaygeometry"]).split())
    s.x(["xdotool", "windowmove", str(rid), str(width - r["fw"] - 4), str(height - r["fh"] - 40)], check_rc=True)
    wait_for(lambda: visible_point(s, p.window(procedure=REMINDER, title="Feed the cat", shot=False)), 5,
             what="the reminder moved out from under the form")
    at = visible_point(s, p.window(procedure=REMINDER, title="Feed the cat", shot=False))
    check(at, "the reminder shows somewhere beside the form")
    s.click(*at)
    wait_for(lambda: above(rid, formid), 5, what="the reminder clicked to come above the form: %s" % stacking(s))
    at = visible_point(s, form(p), top=True)
    check(at, "the form's title bar shows somewhere beside the reminder")
    s.click(*at)
    wait_for(lambda: above(formid, rid) and s.focus_window() == formid, 5,
             what="the form clicked to come above the reminder with the keys: stacking %s" % stacking(s))
    s.shoot("form-clicked-over-reminder", 0)

    # A click in the frame leaves both above it.
    at = visible_point(s, p.window(procedure=FRAME, shot=False))
    check(at, "the frame shows somewhere beside the reminders")
    s.click(*at)
    time.sleep(1)
    check(above(rid, fid) and above(wid, fid), "the reminder and the warning stay above the frame clicked: %s" %
          stacking(s))
    s.click_control(p.window(procedure=REMINDER, title="Feed the cat"), "?Close")
    p.gone(procedure=REMINDER, title="Feed the cat", timeout=5)
    # The warning, under the form, moved out to the screen's lower left corner: a click on it
    # brings it in front with the keys, and Return answers it.
    w = p.window(title=warning_title, shot=False)
    s.x(["xdotool", "windowmove", str(wid), "4", str(height - w["fh"] - 40)], check_rc=True)
    at = wait_for(lambda: visible_point(s, p.window(title=warning_title, shot=False)), 5,
                  what="the warning moved out from under the form")
    s.click(*at)
    wait_for(lambda: s.focus_window() == wid, 5, what="the warning clicked to take the keys")
    s.key("Return")
    p.gone(title=warning_title, timeout=5)


def click_seen_control(s, w, name):
    """One click on the control `name` of the window `w` where X shows it, as the user's hand
    gives it: no activation of the window before, the click itself is all. The point must be one
    the user sees (no other window over it)."""
    c = control(w, name)
    seen = s.with_x_geometry(w)
    x, y = seen["vx"] + c["x"] - w["x"] + c["w"] // 2, seen["vy"] + c["y"] - w["y"] + c["h"] // 2
    winid = int(str(w["winid"]), 0)
    check(seen_at(s, x, y) in (winid, root_child_of(s, winid)), "%s of %r lies under another window at %d,%d" %
          (name, w["title"], x, y))
    s.click(x, y)


def one_click_answers(s, p, reminder, name, what):
    """One click on the control `name` of `reminder` (see click_seen_control) takes the reminder
    away within three seconds."""
    click_seen_control(s, reminder, name)
    try:
        p.gone(procedure=REMINDER, title=reminder["title"], timeout=3)
    except Failure:
        s.shoot("after one click on %s" % name.lstrip("?"), 0)
        check(False, "%s; open: %s" % (what, [(w["title"], w["active"]) for w in p.windows()
                                             if w["procedure"] == REMINDER]))


def one_click_on_reminder_not_active(s):
    """Two reminders fall due in the same minute and are set apart on the screen. With one of them
    active, one click on Close of the other closes it; with the task form active, one click on
    Snooze of the one left snoozes it: a reminder's button takes the first click, whatever window
    was active before."""
    p, frame = first_start(s)
    # Set with the first form's last page, far enough ahead for the second task to be made before
    # it: as long as the first form took up to its time.
    due = new_message_task(s, p, p.window(procedure="Main", shot=False), "Feed the cat", "The wet food.",
                           later(10, forms_after=1))
    new_message_task(s, p, p.window(procedure="Main", shot=False), "Take the pills", "Two of them.", due)
    check(seconds_until(due) > 0, "both tasks were stored before their time %s: %d s to spare" %
          (due, seconds_until(due)))
    wait_for(lambda: len([w for w in p.windows(procedure=REMINDER) if w["procedure"] == REMINDER]) == 2,
             max(10, seconds_until(due) + 45), what="both reminders to show")
    width, height = (int(v) for v in s.x(["xdotool", "getdisplaygeometry"]).split())
    cat, pills = (p.window(procedure=REMINDER, title=t, shot=False) for t in ("Feed the cat", "Take the pills"))
    # Apart at the screen's lower corners, clear of each other and of the frame's middle.
    s.x(["xdotool", "windowmove", "--sync", str(cat["winid"]), "4", str(height - cat["fh"] - 60)], check_rc=True)
    s.x(["xdotool", "windowmove", "--sync", str(pills["winid"]), str(width - pills["fw"] - 4),
         str(height - pills["fh"] - 60)], check_rc=True)
    apart = lambda: (lambda a, b: a["fx"] + a["fw"] < b["fx"])(
        *(s.with_x_geometry(p.window(procedure=REMINDER, title=t, shot=False)) for t in ("Feed the cat", "Take the pills")))
    wait_for(apart, 5, what="the reminders set apart")

    # The first reminder active (as a taskbar makes it), one click on the other's Close.
    s.activate(p.window(procedure=REMINDER, title="Feed the cat", shot=False))
    wait_for(lambda: p.window(procedure=REMINDER, title="Feed the cat", shot=False)["active"], 5,
             what="the first reminder to be active")
    s.shoot("first reminder active", 0)
    pills = p.window(procedure=REMINDER, title="Take the pills", shot=False)
    check(not pills["active"], "the reminder to be clicked is not the active window")
    one_click_answers(s, p, pills, "?Close", "one click on Close of the reminder not active closes it")

    # The task form active, one click on the reminder's Snooze.
    menu(s, p, p.window(procedure="Main", shot=False), "File", "New", "Task...")
    f = form(p)
    wait_for(lambda: form(p)["active"], 5, what="the task form to be active")
    cat = p.window(procedure=REMINDER, title="Feed the cat", shot=False)
    if (cat["fx"] < f["fx"] + f["fw"] and f["fx"] < cat["fx"] + cat["fw"] and
            cat["fy"] < f["fy"] + f["fh"] and f["fy"] < cat["fy"] + cat["fh"]):  # the form out of its way
        s.x(["xdotool", "windowmove", "--sync", str(f["winid"]), str(cat["fx"] + cat["fw"] + 10), "0"], check_rc=True)
    s.activate(form(p))
    s.shoot("task form active", 0)
    cat = p.window(procedure=REMINDER, title="Feed the cat", shot=False)
    check(not cat["active"], "the reminder to be clicked is not the active window")
    one_click_answers(s, p, cat, "?Snooze",
                      "one click on Snooze of the reminder while the task form is active snoozes it")
    snoozed = [r["Description"].strip() for r in s.records("SCHEDULE") if r["Category"] == "Snooze"]
    check(snoozed == ["Feed the cat"], "one snoozed copy of the reminder clicked: %s" % snoozed)


def reminder_clear_of_form_buttons(s):
    """A reminder comes while the user has a task form open with its OK and Cancel right where the
    reminder opens (where the one before was left): it opens beside them, covering neither, and
    the user clicks the form's Cancel with the reminder still open."""
    from journeys.common import FRAME
    p, frame = first_start(s)
    # Chosen as the first time is typed: the second task's form takes about as long again.
    due = new_message_task(s, p, frame, "Feed the cat", "The wet food.", later(10, forms_after=1))
    next_due = time.strftime("%H:%M", time.gmtime(due_moment(due) + 60))
    new_message_task(s, p, p.window(procedure=FRAME, shot=False), "Call the garage", "Ask about the brakes.", next_due)
    check(seconds_until(due) > 0, "both tasks were stored before the first one's time %s" % due)
    first = p.window(procedure=REMINDER, title="Feed the cat", timeout=due_moment(due) - time.time() + 30)
    first = s.with_x_geometry(first)
    s.click_control(first, "?Close")
    p.gone(procedure=REMINDER, title="Feed the cat", timeout=5)

    # The user opens a new task form and drags it by its title bar until its OK and Cancel lie
    # under the middle of where the reminder was.
    menu(s, p, p.window(procedure=FRAME, shot=False), "File", "New", "Task...")
    f = form(p, shot=False)
    ok, cancel = control(f, "?OK"), control(f, "?Cancel")
    middle = ((ok["x"] + cancel["x"] + cancel["w"]) // 2, (ok["y"] + ok["h"] // 2))
    target = (first["fx"] + first["fw"] // 2, first["fy"] + first["fh"] // 2)
    s.drag_window(f, target[0] - middle[0], target[1] - middle[1])

    def buttons():
        f = form(p, shot=False)
        return [(c["x"], c["y"], c["w"], c["h"]) for c in (control(f, "?OK"), control(f, "?Cancel"))]

    def overlap(a, b):
        return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]
    where = (first["fx"], first["fy"], first["fw"], first["fh"])
    wait_for(lambda: all(overlap(b, where) for b in buttons()), 5,
             what="the form's OK and Cancel under the place the reminder was: %s, the reminder %s" % (buttons(), where))
    s.click_control(form(p, shot=False), "?SCH:Description")  # the user works in the form

    second = p.window(procedure=REMINDER, title="Call the garage", timeout=due_moment(next_due) - time.time() + 30)

    def seen():
        w = s.with_x_geometry(p.window(procedure=REMINDER, title="Call the garage", shot=False))
        return (w["fx"], w["fy"], w["fw"], w["fh"])
    placed = wait_for(lambda: seen() if not any(overlap(b, seen()) for b in buttons()) else None, 5,
                      what="the reminder clear of the form's OK and Cancel %s: it stands at %s" % (buttons(), seen()))
    s.shoot("reminder-beside-form-buttons", 0)
    # Moved off them to the nearest place: an edge of it meets an edge of a button.
    gaps = [abs(g) for b in buttons() for g in (placed[1] + placed[3] - b[1], b[1] + b[3] - placed[1],
                                                placed[0] + placed[2] - b[0], b[0] + b[2] - placed[0])]
    check(min(gaps) <= 4, "the reminder %s stands right beside the buttons %s, the nearest place clear of them" %
          (placed, buttons()))
    s.click_control(form(p, shot=False), "?Cancel")
    p.gone(procedure=FORM, timeout=10)
    check(p.window(procedure=REMINDER, title="Call the garage", shot=False), "the reminder waits for its answer")
