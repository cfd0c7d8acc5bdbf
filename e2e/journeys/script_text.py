"""A script read back from its text form runs as it was made: a Files loop made on the task form's
Script page, passed through Edit as Text with nothing changed, starts its program once for each
file, with that file's name and without waiting for it; a loop typed as text over files whose
names hold a blank hands each name to the program as one argument."""

import os
import subprocess
import time

from harness import check, control, wait_for
from journeys.common import exit_program, first_start, open_drop_list
from journeys.program_task import ITEM_FORM, item_ok, new_program_task, new_script_item
from journeys.records import click_row, row_with
from journeys.tasks import choose_tab, clock_in, fill_scheduling, form, press_ok, show_all_days, task

TEXT_WINDOW = "Script:EditAsText"
ADVANCED = "UpdateScripting:StartProgram:Advanced"


def noting_program(s):
    """A program that notes its arguments (one line a start, each argument ended by "|") and then
    runs until the journey ends, as an editor would. Returns it, the notes file and the stop file."""
    notes = os.path.join(s.home, "args.txt")
    stop = os.path.join(s.home, "stop")
    prog = os.path.join(s.home, "note.sh")
    with open(prog, "w") as f:
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%%s|' \"$a\"; done >> '%s'\necho >> '%s'\n"
                "while [ ! -e '%s' ]; do sleep 0.1; done\n" % (notes, notes, stop))
    os.chmod(prog, 0o755)
    return prog, notes, stop


def some_files(s, names):
    folder = os.path.join(s.home, "in")
    os.makedirs(folder)
    for name in names:
        with open(os.path.join(folder, name), "w") as f:
            f.write(name + "\n")
    return folder


def noted(notes):
    if not os.path.exists(notes):
        return []
    return sorted(line for line in open(notes).read().splitlines() if line)


def edit_as_text(s, p):
    """The Script page's Edit as Text; returns its window."""
    s.click_control(form(p), "?EditAsText")
    return p.window(procedure=TEXT_WINDOW)


def execute(s, p, description):
    """Execute/Test on the task in the schedule list: its script runs at once."""
    show_all_days(s, p)
    click_row(s, row_with(p, "BrowseSchedule", description))
    s.click_control(p.window(procedure="BrowseSchedule", shot=False), "?Execute")


def each_file_started(s, p, frame, folder, names, notes, stop):
    """Each file's name reaches the program once, as one argument, and every program still runs:
    the script did not wait for one to end before the next pass."""
    want = sorted(os.path.join(os.path.realpath(folder), name) + "|" for name in names)
    try:
        wait_for(lambda: len(noted(notes)) >= len(names) or None, 30,
                 what="the program to be started for each of %s" % names)
        time.sleep(1)  # no further start comes
        check(noted(notes) == want, "the program got each file once, as one argument: %s" % noted(notes))
    finally:
        with open(stop, "w") as f:
            f.write("stop\n")
    print("the program got %s" % noted(notes))
    exit_program(s, p, frame)


def files_loop_through_text(s):
    """Made on the Script page: Start Loop over the files *.txt, Start Program with "Translate
    command" and no wait, End Loop. Edit as Text shows the loop; OK with nothing changed keeps the
    program's options as they were, and Execute/Test starts the program for a.txt, b.txt and
    c.txt, one start each, without waiting for any of them to end."""
    names = ["a.txt", "b.txt", "c.txt"]
    folder = some_files(s, names)
    prog, notes, stop = noting_program(s)
    p, frame = first_start(s, None, "/I")
    new_program_task(s, p, frame, "Each file", shot=False)
    choose_tab(s, p, "?Tab:Script")

    item = new_script_item(s, p, "Start Loop")
    open_drop_list(s, p, item, "?Loop:Type")
    s.type("Files")
    s.key("Return")
    wait_for(lambda: control(p.window(procedure=ITEM_FORM, shot=False), "?Loop:Type")["text"] == "Files", 5,
             what="the loop type Files to be chosen")
    s.type_into(p.window(procedure=ITEM_FORM, shot=False), "?Loop:Files:SCR:Command", os.path.join(folder, "*.txt"))
    s.key("Tab")
    item_ok(s, p)

    item = new_script_item(s, p, "Start Program")
    s.type_into(item, "?Start:SCR:Command", prog + " [FILENAME]")
    s.key("Tab")
    s.click_control(p.window(procedure=ITEM_FORM, shot=False), "?StartAdvanced")
    options = p.window(procedure=ADVANCED)
    s.click_control(options, "?Translate")
    wait_for(lambda: control(p.window(procedure=ADVANCED, shot=False), "?Translate")["checked"], 5,
             what="Translate command to be checked")
    s.click_control(p.window(procedure=ADVANCED, shot=False), "?Close")
    p.gone(procedure=ADVANCED)
    item_ok(s, p)

    s.click_control(form(p), "?NewItem")
    picker = p.window(procedure="UpdateScripting:GetAction")
    s.click_control(picker, "?Radio:...End Loop")
    s.click_control(p.window(procedure="UpdateScripting:GetAction", shot=False), "?OK")
    p.gone(procedure="UpdateScripting:GetAction")
    wait_for(lambda: len(control(form(p), "?ST:Browse:1").get("rows", [])) == 3, 5, what="the loop's three steps")

    text = edit_as_text(s, p)
    shown = control(text, "?Text")["text"]
    check("/TRANSLATE" in shown and "WAIT=" not in shown, "the text shows the step's options: %r" % shown)
    s.click_control(text, "?OK")
    p.gone(procedure=TEXT_WINDOW)
    fill_scheduling(s, p, clock_in(3600)[0])
    press_ok(s, p)
    t = task(s, "Each file")
    steps = sorted((r for r in s.records("SCRIPTING") if r["ID"] == t["ID"]), key=lambda r: int(r["Sequence"]))
    check([r["Action"].strip() for r in steps] == ["Start Loop", "Start Program", "...End Loop"],
          "the task keeps its three steps: %s" % [r["Action"] for r in steps])
    check(steps[1]["DDEApplicationName"].strip() == "02110",
          "the step's options are those the form stored: %r" % steps[1]["DDEApplicationName"])

    execute(s, p, "Each file")
    each_file_started(s, p, frame, folder, names, notes, stop)


def file_names_with_blanks(s):
    """A loop typed in Edit as Text, over files whose names hold a blank, starting the program with
    [FILENAME] and /TRANSLATE: the program gets each name as one argument."""
    names = ["delta two.txt", "gamma one.txt"]
    folder = some_files(s, names)
    prog, notes, stop = noting_program(s)
    p, frame = first_start(s, None, "/I")
    new_program_task(s, p, frame, "Names with blanks", shot=False)
    choose_tab(s, p, "?Tab:Script")
    text = edit_as_text(s, p)
    lines = ['LOOP Files "%s"' % os.path.join(folder, "*.txt"),
             '   START "%s [FILENAME]" "" /TRANSLATE' % prog,
             'ENDLOOP']
    s.type_into(text, "?Text", "\n".join(lines) + "\n")
    s.click_control(p.window(procedure=TEXT_WINDOW, shot=False), "?OK")
    p.gone(procedure=TEXT_WINDOW)
    wait_for(lambda: len(control(form(p), "?ST:Browse:1").get("rows", [])) == 3, 5,
             what="the three typed steps in the Script page")
    fill_scheduling(s, p, clock_in(3600)[0])
    press_ok(s, p)

    execute(s, p, "Names with blanks")
    each_file_started(s, p, frame, folder, names, notes, stop)


def on_clipboard(s, text):
    """`text` on the clipboard, as another program copies it; returns the process serving it."""
    proc = subprocess.Popen(["xclip", "-selection", "clipboard", "-loops", "10"], stdin=subprocess.PIPE, env=s.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc.stdin.write(text.encode())
    proc.stdin.close()
    return proc


def script_steps(s):
    """The stored steps of the one task of the data folder (stored as they are made, the task
    itself only at the form's OK), in run order."""
    return sorted(s.records("SCRIPTING"), key=lambda r: int(r["Sequence"]))


def stamps(steps):
    return [(r["Sequence"], r["OriginalID"], r["LastChangeDate"], r["LastChangeTime"], r["NetworkUser"].strip())
            for r in steps]


def long_script_through_text(s):
    """A script of 420 Display Message steps, pasted into Edit as Text with "Replace with
    Clipboard": all 420 are stored. Edit as Text again shows every step, the last one whole; OK
    without a change stores the 420 steps as they were, each with its change stamps and original
    task."""
    count = 420
    messages = ["Step %d of the long script: %s" % (i, "Сообщение для проверки длинного текста " * 5)
                for i in range(1, count + 1)]
    messages = [m.encode()[:250].decode("utf-8", "ignore").rstrip() for m in messages]
    text = "".join('DISPLAY "%s" "Long %d"\r\n' % (m, i) for i, m in enumerate(messages, 1))
    p, frame = first_start(s, None, "/I")
    new_program_task(s, p, frame, "Long script", shot=False)
    choose_tab(s, p, "?Tab:Script")
    clip = on_clipboard(s, text)
    try:
        w = edit_as_text(s, p)
        s.click_control(w, "?ReplaceClipboard")
        wait_for(lambda: len(control(p.window(procedure=TEXT_WINDOW, shot=False), "?Text")["text"]) > 65535 or None,
                 10, what="the pasted script in the text box")
        s.click_control(p.window(procedure=TEXT_WINDOW, shot=False), "?OK")
        p.gone(procedure=TEXT_WINDOW, timeout=30)
    finally:
        clip.kill()
        clip.wait()
    fill_scheduling(s, p, clock_in(7200)[0])
    press_ok(s, p)
    steps = script_steps(s)
    check(len(steps) == count, "the 420 pasted steps are stored: %d" % len(steps))
    check([r["DDEApplicationName"].rstrip() for r in steps] == messages, "each step holds its message whole")
    first = stamps(steps)
    check(all(int(d) > 0 and int(o) > 0 for _, o, d, _, _ in first), "the new steps are stamped: %s" % first[:3])

    show_all_days(s, p)
    click_row(s, row_with(p, "BrowseSchedule", "Long script"))
    s.click_control(p.window(procedure="BrowseSchedule", shot=False), "Edit")
    form(p, shot=True)
    choose_tab(s, p, "?Tab:Script")
    w = edit_as_text(s, p)
    shown = control(w, "?Text")["text"]
    lines = [line for line in shown.replace("\r\n", "\n").split("\n") if line.strip()]
    check(len(lines) == count, "Edit as Text shows all 420 steps: %d" % len(lines))
    check(messages[-1] in lines[-1], "the last step is shown whole: %r" % lines[-1][-80:])
    time.sleep(1.5)  # a step stored again now would carry another time
    s.click_control(w, "?OK")
    p.gone(procedure=TEXT_WINDOW, timeout=30)
    press_ok(s, p)
    steps = script_steps(s)
    check(len(steps) == count, "OK without a change keeps the 420 steps: %d" % len(steps))
    check([r["DDEApplicationName"].rstrip() for r in steps] == messages, "each message is whole")
    check(stamps(steps) == first, "each step keeps its stamps and original task: %s" %
          [(a, b) for a, b in zip(first, stamps(steps)) if a != b][:3])
    exit_program(s, p, frame)


def script_page_opens_in_run_order(s):
    """The Script page of the task form sorted by its Action column: the move buttons are greyed,
    so Up cannot change the run order out of sight. OK, and the task edited again: the page opens
    in run order, Up enabled, and Up moves the highlighted step one place in what the page shows."""
    p, frame = first_start(s, None, "/I")
    new_program_task(s, p, frame, "Ordered steps", shot=False)
    choose_tab(s, p, "?Tab:Script")
    w = edit_as_text(s, p)
    s.type_into(w, "?Text", "WAIT 1\nCOMMENT first\nKEYS abc\n")
    s.click_control(p.window(procedure=TEXT_WINDOW, shot=False), "?OK")
    p.gone(procedure=TEXT_WINDOW)
    run_order = ["Wait", "Comment", "Send Keys"]

    def shown():
        return [r["cells"][0].strip() for r in control(form(p), "?ST:Browse:1").get("rows", [])]

    wait_for(lambda: shown() == run_order or None, 5, what="the three steps in run order: %s" % shown())
    lst = control(form(p), "?ST:Browse:1")
    cell = lst["header_cells"][0]
    s.click(cell["x"] + cell["w"] // 2, cell["y"] + cell["h"] // 2)
    wait_for(lambda: shown() == sorted(run_order) or None, 10, what="the steps sorted by action: %s" % shown())
    form(p, shot=True)
    check(not control(form(p), "?MoveUp").get("enabled", True), "Up is greyed while the steps are sorted")
    rows = control(form(p), "?ST:Browse:1")["rows"]
    last = rows[-1]
    s.click(last["x"] + last["w"] // 2, last["y"] + last["h"] // 2)
    up = control(form(p), "?MoveUp")
    s.click(up["x"] + up["w"] // 2, up["y"] + up["h"] // 2)  # greyed: a click does nothing
    time.sleep(0.5)
    check([r["Action"].strip() for r in script_steps(s)] == run_order,
          "the run order is as it was: %s" % [r["Action"] for r in script_steps(s)])
    fill_scheduling(s, p, clock_in(7200)[0])
    press_ok(s, p)

    show_all_days(s, p)
    click_row(s, row_with(p, "BrowseSchedule", "Ordered steps"))
    s.click_control(p.window(procedure="BrowseSchedule", shot=False), "Edit")
    form(p)
    choose_tab(s, p, "?Tab:Script")
    wait_for(lambda: shown() == run_order or None, 10, what="the page to open in run order: %s" % shown())
    form(p, shot=True)
    check(control(form(p), "?MoveUp").get("enabled", True), "Up works in run order")
    rows = control(form(p), "?ST:Browse:1")["rows"]
    last = rows[-1]
    s.click(last["x"] + last["w"] // 2, last["y"] + last["h"] // 2)
    s.click_control(form(p), "?MoveUp")
    moved = ["Wait", "Send Keys", "Comment"]
    wait_for(lambda: shown() == moved or None, 10, what="Up to move the last step shown: %s" % shown())
    check([r["Action"].strip() for r in script_steps(s)] == moved,
          "the stored run order is what the page shows: %s" % [r["Action"] for r in script_steps(s)])
    press_ok(s, p)
    exit_program(s, p, frame)
