"""A program task made through the task form runs on time once the scheduler is active: the
program starts and shows its window."""

import os

from harness import Failure, check, control, machine_scale, wait_for
from journeys.common import exit_program, first_start, start_again
from journeys.tasks import choose_tab, clock_in, fill_scheduling, form, later, press_ok, seconds_until, task
from journeys.common import menu


def new_probe_task(s, p, frame, description):
    """Opens a new task in the form that starts the probe window program; the form stays open.
    Returns the probe's key log, the command line and the due time: a function (later) that
    chooses it as the form's time is typed, for OK, the program ended and started again (the
    scheduler on) before it."""
    probe_log = os.path.join(s.home, "probe.log")
    command = "%s ProbeWindow %s" % (os.path.join(s.bin_dir, "script_probe"), probe_log)
    due = later(20)
    new_program_task(s, p, frame, description)
    f = choose_tab(s, p, "?Tab:Program")
    s.type_into(f, "?SCH:Command", command)
    s.key("Tab")
    return probe_log, command, due


def run(s):
    # Made with the scheduler off ("/I"), so that nothing runs while the form is open.
    p, frame = first_start(s, None, "/I")
    probe_log, command, due = new_probe_task(s, p, frame, "Start the probe")
    fill_scheduling(s, p, due)
    press_ok(s, p)
    due = due()
    check(task(s, "Start the probe")["Command"] == command, "the task holds the command line")
    exit_program(s, p, frame)

    # Started again as usual, the scheduler runs the task at its time.
    p, frame = start_again(s)
    check("Inactive" not in frame["title"], "the scheduler is active: %r" % frame["title"])
    check(seconds_until(due) > 0, "the scheduler was on again before the task's time %s" % due)
    wait_for(lambda: os.path.exists(probe_log) and "ready" in open(probe_log).read(),
             max(10, seconds_until(due) + 45), what="the task's program to start")
    late = -seconds_until(due)
    check(late <= 40 * machine_scale(), "the program started %d s after its time" % late)
    probe = wait_for(lambda: s.x(["xdotool", "search", "--name", "^ProbeWindow$"]).split(), 10,
                     what="the program's window")
    check(s.is_viewable(probe[0]), "the program's window is mapped")
    exit_program(s, p, frame)


ITEM_FORM = "UpdateScripting"
ACTION_PICKER = "UpdateScripting:GetAction"


def new_program_task(s, p, frame, description, shot=True):
    """Opens a new task from File > New and makes it a program task named `description`; the form
    stays open on its Basics tab."""
    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=shot)
    f = choose_tab(s, p, "?Tab:Basics")
    s.click_control(f, "?SCH:TaskType:Program")
    s.type_into(form(p), "?SCH:Description", description)
    s.key("Tab")


def new_script_item(s, p, action):
    """The Script page's New button, the action picked in the picker; returns the item form."""
    s.click_control(form(p), "?NewItem")
    picker = p.window(procedure=ACTION_PICKER)
    s.click_control(picker, "?Radio:" + action)
    s.click_control(p.window(procedure=ACTION_PICKER, shot=False), "?OK")
    p.gone(procedure=ACTION_PICKER)
    return p.window(procedure=ITEM_FORM)


def item_ok(s, p):
    s.click_control(p.window(procedure=ITEM_FORM, shot=False), "?OK")
    p.gone(procedure=ITEM_FORM)


def typed_by_keys(log):
    """What the probe window received from key presses, as text."""
    out = ""
    for line in open(log).read().splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[0] == "key" and parts[1] != "-" and "C" not in parts[3]:
            out += bytes.fromhex(parts[1]).decode("utf-8", "replace")
    return out


def script_types_into_program(s):
    """A program task with a script made on the task form's Script page: at its time the program
    starts, and the script waits for its window and types a text into it."""
    p, frame = first_start(s, None, "/I")
    text = "typed by a script"
    probe_log, command, due = new_probe_task(s, p, frame, "Type into the probe")

    choose_tab(s, p, "?Tab:Script")
    item = new_script_item(s, p, "Wait")
    check(control(item, "?Tab:Wait").get("chosen"), "the item form opens on the Wait page")
    # No seconds: the wait lasts until the window is there, and focuses it.
    s.type_into(item, "?SCR:SecondsToWait", "0")
    s.type_into(p.window(procedure=ITEM_FORM, shot=False), "?SCR:WaitForWindow", "ProbeWindow")
    s.key("Tab")
    item_ok(s, p)
    item = new_script_item(s, p, "Send Keys")
    s.type_into(item, "?SCR:Keystrokes", text)
    item_ok(s, p)
    rows = [[cell.strip() for cell in r["cells"]] for r in control(form(p), "?ST:Browse:1").get("rows", [])]
    check([r[0] for r in rows] == ["Wait", "Send Keys"],
          "the Script page lists the two items in order: %s" % rows)
    # An explorer list: a click on the Action header sorts the items by their action.
    listed = control(form(p), "?ST:Browse:1")
    s.click(listed["x"] + 20, listed["y"] + 8)
    wait_for(lambda: [r["cells"][0].strip() for r in control(form(p), "?ST:Browse:1").get("rows", [])]
             == ["Send Keys", "Wait"], 5, what="the Script page sorted by action")

    fill_scheduling(s, p, due)
    press_ok(s, p)
    due = due()
    t = task(s, "Type into the probe")
    check(t["Command"] == command, "the task holds the command line")
    items = sorted((r for r in s.records("SCRIPTING") if r["ID"] == t["ID"]), key=lambda r: int(r["Sequence"]))
    check([r["Action"].strip() for r in items] == ["Wait", "Send Keys"],
          "the task's script holds Wait and Send Keys: %s" % [r["Action"] for r in items])
    exit_program(s, p, frame)

    p, frame = start_again(s)
    check("Inactive" not in frame["title"], "the scheduler is active: %r" % frame["title"])
    check(seconds_until(due) > 0, "the scheduler was on again before the task's time %s" % due)
    wait_for(lambda: os.path.exists(probe_log) and "ready" in open(probe_log).read(),
             max(10, seconds_until(due) + 45), what="the task's program to start")
    probe = wait_for(lambda: s.x(["xdotool", "search", "--name", "^ProbeWindow$"]).split(), 10,
                     what="the program's window")
    s.shoot("probe", 0)
    try:
        wait_for(lambda: typed_by_keys(probe_log) == text, 20, what="the script to type %r into the program" % text)
    except Failure as e:
        raise Failure("%s; it received %r" % (e, typed_by_keys(probe_log)))
    check(s.is_viewable(probe[0]), "the program's window is mapped")
    exit_program(s, p, frame)


def execute_finished_script_task(s):
    """A one-time task that only runs a script is performed at its time, which removes its script;
    Execute/Test on it afterwards says why nothing runs instead of doing nothing."""
    p, frame = first_start(s)
    new_program_task(s, p, frame, "Only a script")
    choose_tab(s, p, "?Tab:Script")
    item = new_script_item(s, p, "Wait")
    s.type_into(item, "?SCR:SecondsToWait", "1")
    s.key("Tab")
    item_ok(s, p)
    due = later(10)  # chosen as the time is typed: OK follows
    fill_scheduling(s, p, due)
    press_ok(s, p)
    due = due()
    check(seconds_until(due) > 0, "the task was stored before its time %s" % due)
    t = task(s, "Only a script")
    wait_for(lambda: [r for r in s.records("SCHEDULE") if r["ID"] == t["ID"] and r["Completed"] == "1"],
             max(10, seconds_until(due) + 45), what="the task to be performed and completed")
    # The run is stored first and its script removed after it, by the scheduler's thread: a look
    # between the two sees the task completed with its script still there.
    script = lambda: [r["Action"].strip() for r in s.records("SCRIPTING") if r["ID"] == t["ID"]]
    try:
        wait_for(lambda: not script(), 5)
    except Failure:
        pass  # said below, with what is left
    check(not script(), "the completed task's script is removed: %s is left" % script())

    p.window(procedure="BrowseSchedule")
    rows = wait_for(lambda: [r for r in control(p.window(procedure="BrowseSchedule", shot=False), "?Browse:1")
                             .get("rows", []) if any("Only a script" in c for c in r["cells"])], 10,
                    what="the completed task in the schedule list")
    s.click(rows[0]["x"] + 20, rows[0]["y"] + rows[0]["h"] // 2)
    s.click_control(p.window(procedure="BrowseSchedule", shot=False), "?Execute")
    box = p.window(title="Execute")
    said = " ".join(c.get("text", "") for c in box.get("controls", []))
    check("script was removed" in said, "the box says why nothing runs: %r" % said)
    s.key("Return")
    p.gone(title="Execute")


def picker_reopens_in_place(s):
    """The action picker, a window made above the item form before it shows, opened and closed
    again and again: it opens in the same place each time, with its title bar (it crept up by a
    title bar's height at each opening), and its frame is read whole."""
    p, frame = first_start(s, None, "/I")
    new_probe_task(s, p, frame, "Picker in place")
    choose_tab(s, p, "?Tab:Script")
    places = []
    for _ in range(4):
        s.click_control(form(p), "?NewItem")
        picker = p.window(procedure=ACTION_PICKER, shot=not places)
        check(picker["fw"] > picker["w"] and picker["fh"] > picker["h"],
              "the picker's frame holds its inside: frame %s, inside %s" %
              ((picker["fx"], picker["fy"], picker["fw"], picker["fh"]), (picker["x"], picker["y"], picker["w"], picker["h"])))
        places.append((picker["fx"], picker["fy"]))
        s.key("Escape")
        p.gone(procedure=ACTION_PICKER)
        if [w for w in p.windows(procedure=ITEM_FORM) if w["procedure"] == ITEM_FORM]:
            s.key("Escape")
            p.gone(procedure=ITEM_FORM)
    # A dialog unit's rounding may move it a pixel once; a title bar's height is some 20.
    check(max(abs(x - places[0][0]) + abs(y - places[0][1]) for x, y in places) <= 2,
          "the picker opens where it was each time: %s" % places)


def result_in_list_and_log(s):
    """A program task made on the task form runs on time; afterwards the schedule list shows when it
    last ran, and View > Event Log opens the log by Enter on the name its file dialog offers."""
    from journeys.tasks import LIST
    p, frame = first_start(s)
    probe_log, command, due = new_probe_task(s, p, frame, "Start the probe")
    fill_scheduling(s, p, due)
    press_ok(s, p)
    due = due()
    check(seconds_until(due) > 0, "the task was stored before its time %s" % due)
    wait_for(lambda: os.path.exists(probe_log) and "ready" in open(probe_log).read(),
             max(10, seconds_until(due) + 45), what="the task's program to start")
    wait_for(lambda: (lambda t: t if t["LastRunDate"] not in ("", "0") else None)(task(s, "Start the probe")),
             10, what="the task's last run to be stored")

    def listed():
        w = p.window(procedure=LIST, shot=False)
        for c in w["controls"]:
            if "headers" not in c:
                continue
            heads = [h.strip().lstrip("<>") for h in c["headers"]]
            for r in c.get("rows", []):
                if any("Start the probe" in cell for cell in r["cells"]):
                    return dict(zip(heads, [cell.strip() for cell in r["cells"]]))
        return None
    row = wait_for(lambda: (lambda r: r if r and any(r.get(h) for h in ("Last Run", "Last Performed")) else None)(
        listed()), 15, what="the list to show the task's last run; it shows %s" % listed())
    p.window(procedure=LIST)
    h, m = (int(v) for v in due.split(":"))
    shown = (row.get("Last Time") or row.get("At") or "").replace(" ", "").upper()
    check(shown in ("%d:%02d" % (h, m), "%02d:%02d" % (h, m), "%d:%02d%s" % ((h + 11) % 12 + 1, m, "PM" if h >= 12 else "AM")),
          "the list shows the task last ran at %s: %s" % (due, row))

    menu(s, p, frame, "View", "Event Log")
    dialog = p.window(title="Select LOG file")
    # Its filter reads as a user writes it, not as the pattern that ignores letter case.
    types = [c["text"] for c in dialog["controls"] if c.get("name") == "fileTypeCombo"]
    check(types == ["Log files (*.log)"], "the log dialog's file types read %s" % types)
    s.key("Return", window=dialog)
    p.gone(title="Select LOG file")
    viewer = p.window(procedure="ViewAscii:Log")
    lines = [r["cells"][0] for r in control(viewer, "?List").get("rows", [])]
    # Logging is off until the user turns it on: the viewer says so in the log it opened.
    check(any("Logging is not enabled in configuration." in line for line in lines),
          "the event log viewer lists the log's lines: %s" % lines)
    s.click_control(viewer, "?Close")
    p.gone(procedure="ViewAscii:Log")


def once_task_due_while_open(s):
    """A once-only program task that appends a line to a file falls due while its form is open with
    a new description typed: it runs once, and OK stores the description beside what the runner
    wrote (completed, disabled, last run) without asking, so the task is not run again. A second
    task, due a minute later, shows that the runner has looked again since."""
    from journeys.records import click_row, row_with
    from journeys.tasks import LIST, fill_scheduling, show_all_days

    p, frame = first_start(s)
    log = os.path.join(s.home, "ran.log")
    times = []
    # The first task's time is chosen as it is typed, far enough ahead for the second task to be
    # made (about as long as the first took) and the first one's form opened before it runs.
    first = later(15, forms_after=1)
    for description, word in (("Append a line", "ran"), ("Marker", "marker")):
        new_program_task(s, p, frame, description)
        f = choose_tab(s, p, "?Tab:Program")
        s.type_into(f, "?SCH:Command", 'sh -c "echo %s >> %s"' % (word, log))
        s.key("Tab")
        if not times:
            times.append(first())
        else:
            h, m = (int(v) for v in times[0].split(":"))
            times.append("%02d:%02d" % ((h + (m + 1) // 60) % 24, (m + 1) % 60))
        fill_scheduling(s, p, times[-1])
        press_ok(s, p)
    due, next_due = times

    lines = lambda: open(log).read().split() if os.path.exists(log) else []
    show_all_days(s, p)
    # The list may sort its rows again between reading a row and the click (the tick refreshes
    # it): the form is checked to be the task's, else closed and the row chosen again.
    for _ in range(3):
        click_row(s, row_with(p, LIST, "Append a line"))
        s.click_control(p.window(procedure=LIST, shot=False), "Edit")
        form(p, shot=True)
        f = choose_tab(s, p, "?Tab:Basics")
        if control(f, "?SCH:Description")["text"].strip() == "Append a line":
            break
        s.click_control(form(p), "?Cancel")
        p.gone(procedure=FORM_PROCEDURE, timeout=10)
    else:
        raise Failure("Edit on the row of 'Append a line' never opened that task")
    check(seconds_until(due) > 0 and lines() == [], "the task's form was open before its time %s: %d s to spare, "
          "ran %s" % (due, seconds_until(due), lines()))
    s.type_into(f, "?SCH:Description", "Typed while it ran")
    s.key("Tab")
    wait_for(lambda: lines() == ["ran"], max(10, seconds_until(due) + 45), what="the task to run")
    wait_for(lambda: task(s, "Append a line")["Completed"] == "1", 20, what="the runner to mark the task completed")
    s.click_control(form(p), "?OK")
    asked = wait_for(lambda: [w for w in p.windows() if w["modal"] and w["procedure"] != FORM_PROCEDURE]
                     or not [w for w in p.windows(procedure=FORM_PROCEDURE) if w["procedure"] == FORM_PROCEDURE], 10,
                     what="the form to close or a question")
    if isinstance(asked, list):
        s.shoot_window(asked[-1])
        said = " ".join(c.get("text", "") for c in asked[-1]["controls"] if c.get("text"))
        check(False, "OK stored the form without asking; it asked %r: %s" % (asked[-1]["title"], said))
    t = task(s, "Typed while it ran")
    check(t["Completed"] == "1" and t["Disabled"] == "1" and t["LastRunDate"] != "0",
          "the runner's record of the run stays: %s" % {k: t[k] for k in ("Completed", "Disabled", "LastRunDate")})
    wait_for(lambda: "marker" in lines(), max(10, seconds_until(next_due) + 45), what="the second task to run")
    check(lines() == ["ran", "marker"], "the task ran once, the second task after it: %s" % lines())
    exit_program(s, p, frame)


FORM_PROCEDURE = "UpdateSchedule"


def execute_while_inactive(s):
    """With the scheduler off ("/I"), Execute/Test on a script task in the schedule list runs its
    script at once in the program: the script's command leaves its mark; the scheduler stays off."""
    from journeys.tasks import show_all_days
    from journeys.records import click_row, row_with
    mark = os.path.join(s.home, "executed.txt")
    p, frame = first_start(s, None, "/I")
    new_program_task(s, p, frame, "Run by hand", shot=False)
    choose_tab(s, p, "?Tab:Script")
    item = new_script_item(s, p, "Start Program")
    s.type_into(item, "?Start:SCR:Command", '/bin/sh -c "echo ran > %s"' % mark)
    s.key("Tab")
    item_ok(s, p)
    fill_scheduling(s, p, clock_in(3600)[0])
    press_ok(s, p)
    check(not os.path.exists(mark), "nothing ran while the task was made")
    show_all_days(s, p)
    click_row(s, row_with(p, "BrowseSchedule", "Run by hand"))
    s.click_control(p.window(procedure="BrowseSchedule", shot=False), "?Execute")
    wait_for(lambda: os.path.exists(mark) and open(mark).read().strip() == "ran", 20,
             what="the task's script to run its command")
    check("(Inactive)" in p.window(procedure="Main", shot=False)["title"], "the scheduler is still off")
    exit_program(s, p, frame)
