"""A script read back from its text form runs as it was made: a Files loop made on the task form's
Script page, passed through Edit as Text with nothing changed, starts its program once for each
file, with that file's name and without waiting for it; a loop typed as text over files whose
names hold a blank hands each name to the program as one argument."""

import os
import time

from harness import check, control, wait_for
from journeys.common import exit_program, first_start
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
    s.click_control(item, "?Loop:Type")
    time.sleep(0.3)  # the drop list's popup opens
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
