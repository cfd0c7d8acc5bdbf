"""Triggers as a user makes them: a window trigger with the pattern a user types."""

import os
import shutil
import subprocess
import time

from harness import check, control, wait_for
from journeys.common import FRAME, exit_program, first_start, menu, open_drop_list, start_again, wait_records_file
from journeys.data_file_swap import QUESTION, held_said
from journeys.program_task import ACTION_PICKER, ITEM_FORM
from journeys.reminders import click_box_button

FORM = "UpdateTriggers"
SCRIPT_LIST = "BrowseScripting"


def trigger_form(p, shot=False):
    return p.window(procedure=FORM, shot=shot)

def choose_trigger_type(s, p, kind):
    """Picks `kind` in the trigger form's type list by keys, as a user does."""
    open_drop_list(s, p, trigger_form(p), "?TRI:TriggerType")
    s.type(kind)
    s.key("Return")
    wait_for(lambda: control(trigger_form(p), "?TRI:TriggerType")["text"] == kind, 5,
             what="the trigger type %s to be chosen" % kind)



def open_window(s, title):
    """Another program's window with that title (xmessage), as the user opens one."""
    proc = subprocess.Popen(["xmessage", "-title", title, "-buttons", "OK", "A note for the trigger."], env=s.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    ids = wait_for(lambda: s.x(["xdotool", "search", "--name", "^%s$" % title]).split(), 10,
                   what="the window %r" % title)
    return proc, ids[0]


def fired_lines(path):
    return open(path).read().splitlines() if os.path.exists(path) else []


def finish_noting_task(s, p, fired, note=None):
    """Next on the trigger form makes the trigger's task and opens its script: one step that notes
    each firing in `fired` (the moment, or the word `note`); the script list and the form are then
    closed."""
    s.click_control(trigger_form(p), "?Next")
    script = p.window(procedure=SCRIPT_LIST)
    s.click_control(script, "?Insert")
    picker = p.window(procedure=ACTION_PICKER)
    s.click_control(picker, "?Radio:Start Program")
    s.click_control(p.window(procedure=ACTION_PICKER, shot=False), "?OK")
    p.gone(procedure=ACTION_PICKER)
    item = p.window(procedure=ITEM_FORM)
    noted = "echo %s" % note if note else "date +%s.%N"
    s.type_into(item, "?Start:SCR:Command", '/bin/sh -c "%s >> %s"' % (noted, fired))
    s.key("Tab")
    s.click_control(p.window(procedure=ITEM_FORM, shot=False), "?OK")
    p.gone(procedure=ITEM_FORM)
    script = p.window(procedure=SCRIPT_LIST)
    done = [c for c in script["controls"] if c.get("name") in ("?OK", "?Close") and c.get("visible")]
    check(done, "the script list has a button to finish it")
    s.click_control(script, done[0]["name"])
    p.gone(procedure=SCRIPT_LIST)
    p.gone(procedure=FORM, timeout=10)


def window_trigger_fires_once(s):
    """A window trigger on "*ledger*" (the user's word between stars, as in a file pattern) fires
    once for a window titled "my ledger window" that opens after it is stored, and not again
    while that window stays; the form's title list offers the titles of the windows open then."""
    fired = os.path.join(s.home, "fired.log")
    p, frame = first_start(s)
    early, early_id = open_window(s, "Shopping list")  # open already: the title list offers it

    menu(s, p, frame, "File", "New", "Trigger...")
    f = trigger_form(p, shot=True)
    kind = control(f, "?TRI:TriggerType")
    check(kind.get("items", [])[:3] == ["File creation", "File change", "Window"],
          "the trigger types are offered: %s" % kind.get("items"))
    choose_trigger_type(s, p, "Window")
    s.type_into(trigger_form(p), "?TRI:Description", "Ledger opened")
    # The title box offers the windows open now when it takes the focus.
    s.click_control(trigger_form(p), "?TRI:WindowSpec")
    offered = wait_for(lambda: (lambda i: i if "Shopping list" in i else None)(
        control(trigger_form(p), "?TRI:WindowSpec").get("items", [])), 5,
        what="the title list to offer the open windows' titles; it offers %s" %
             control(trigger_form(p), "?TRI:WindowSpec").get("items"))
    check("Shopping list" in offered, "the title list offers the open window: %s" % offered)
    s.type_into(trigger_form(p), "?TRI:WindowSpec", "*ledger*")
    s.key("Tab")
    trigger_form(p, shot=True)
    early.terminate()
    early.wait(5)

    finish_noting_task(s, p, fired)
    stored = [r for r in s.records("TRIGGERS") if r["Description"].strip() == "Ledger opened"]
    check(len(stored) == 1 and stored[0]["WindowSpec"].strip() == "*ledger*" and stored[0]["Active"] == "1",
          "the trigger is stored as typed: %s" % stored)

    time.sleep(3)
    check(not fired_lines(fired), "nothing fired before the window opened: %s" % fired_lines(fired))
    ledger, ledger_id = open_window(s, "my ledger window")
    try:
        wait_for(lambda: fired_lines(fired), 30, what="the trigger to fire for \"my ledger window\"")
        s.shoot("ledger window and trigger", 0)
        time.sleep(8)  # several of the frame's looks at the windows
        check(len(fired_lines(fired)) == 1, "the trigger fired once while the window stayed: %s" %
              fired_lines(fired))
    finally:
        ledger.terminate()
        ledger.wait(5)


def copy_offered_at_open(s):
    """The trigger list opened on a stored trigger has it highlighted and offers Copy at once."""
    p, frame = first_start(s)
    menu(s, p, frame, "File", "New", "Trigger...")
    trigger_form(p)
    choose_trigger_type(s, p, "Startup")
    s.type_into(trigger_form(p), "?TRI:Description", "At start")
    s.key("Tab")
    s.click_control(trigger_form(p), "?Next")
    script = p.window(procedure=SCRIPT_LIST)
    done = [c for c in script["controls"] if c.get("name") in ("?OK", "?Close") and c.get("visible")]
    s.click_control(script, done[0]["name"])
    p.gone(procedure=SCRIPT_LIST)
    p.gone(procedure=FORM, timeout=10)
    check(len(s.records("TRIGGERS")) == 1, "the trigger is stored")
    menu(s, p, p.window(procedure="Main", shot=False), "View", "Triggers")
    w = p.window(procedure="BrowseTriggers")
    rows = [r for c in w["controls"] for r in c.get("rows", [])]
    check(rows and rows[0]["selected"], "the list opens with the trigger highlighted: %s" % rows)
    check(control(w, "?Copy")["enabled"], "Copy is offered as the list opens on a trigger")
    s.click_control(w, "?Close")
    p.gone(procedure="BrowseTriggers")


def window_pattern_matches_whole_title(s):
    """A window trigger on "Ledger*2026" is a pattern over the whole title: a window titled "Ledger
    2025 closed year", which only begins alike, does not fire it; "Ledger - 2026" does."""
    fired = os.path.join(s.home, "fired.log")
    p, frame = first_start(s)
    menu(s, p, frame, "File", "New", "Trigger...")
    trigger_form(p, shot=True)
    choose_trigger_type(s, p, "Window")
    s.type_into(trigger_form(p), "?TRI:Description", "Ledger of 2026")
    s.type_into(trigger_form(p), "?TRI:WindowSpec", "Ledger*2026")
    s.key("Tab")
    trigger_form(p, shot=True)
    finish_noting_task(s, p, fired)
    stored = [r for r in s.records("TRIGGERS") if r["Description"].strip() == "Ledger of 2026"]
    check(len(stored) == 1 and stored[0]["WindowSpec"].strip() == "Ledger*2026",
          "the trigger is stored as typed: %s" % stored)

    old, _ = open_window(s, "Ledger 2025 closed year")
    try:
        time.sleep(8)  # several of the frame's looks at the windows
        s.shoot("a window that only begins alike", 0)
        check(not fired_lines(fired), "\"Ledger 2025 closed year\" did not fire the trigger: %s" % fired_lines(fired))
        new, _ = open_window(s, "Ledger - 2026")
        try:
            wait_for(lambda: fired_lines(fired), 30, what="the trigger to fire for \"Ledger - 2026\"")
            s.shoot("the window the pattern names", 0)
            time.sleep(4)
            check(len(fired_lines(fired)) == 1, "the trigger fired once: %s" % fired_lines(fired))
        finally:
            new.terminate()
            new.wait(5)
    finally:
        old.terminate()
        old.wait(5)


def new_file_trigger(s, p, frame, description, spec, fired, note=None):
    """File > New > Trigger...: a "File creation" trigger on `spec` whose task notes each firing
    (as finish_noting_task)."""
    menu(s, p, frame, "File", "New", "Trigger...")
    trigger_form(p)
    choose_trigger_type(s, p, "File creation")
    s.type_into(trigger_form(p), "?TRI:Description", description)
    s.type_into(trigger_form(p), "?TRI:FileSpec", spec)
    s.key("Tab")
    trigger_form(p, shot=True)
    finish_noting_task(s, p, fired, note)
    stored = [r for r in s.records("TRIGGERS") if r["Description"].strip() == description]
    check(len(stored) == 1 and stored[0]["FileSpec"].strip() == spec,
          "the trigger is stored as typed: %s" % stored)


def colon_file_trigger_fires_once(s):
    """A file trigger on "in:box.txt" (a name holding a colon) fires once when the file is made and
    not again while it stays. The trigger's looks are counted by a second trigger on "tick*.txt":
    each tick file made after the first firing is seen by a later look, three in all."""
    inbox = os.path.join(s.home, "inbox")
    os.makedirs(inbox)
    fired = os.path.join(s.home, "fired.log")
    ticks = os.path.join(s.home, "ticks.log")
    p, frame = first_start(s)
    new_file_trigger(s, p, frame, "Colon inbox", os.path.join(inbox, "in:box.txt"), fired)
    new_file_trigger(s, p, p.window(procedure="Main", shot=False), "Ticks", os.path.join(inbox, "tick*.txt"),
                     ticks)
    with open(os.path.join(inbox, "in:box.txt"), "w") as f:
        f.write("a letter\n")
    wait_for(lambda: fired_lines(fired), 60, what="the trigger to fire for in:box.txt")
    for n in range(1, 4):
        with open(os.path.join(inbox, "tick%d.txt" % n), "w") as f:
            f.write("tick\n")
        wait_for(lambda: len(fired_lines(ticks)) >= n or None, 60, what="the trigger to see tick%d.txt" % n)
    check(len(fired_lines(fired)) == 1, "in:box.txt fired once while it stayed: %s" % fired_lines(fired))


def startup_trigger_once_across_start_again(s):
    """A Startup trigger runs its task once when ov98 starts. The data file written over while ov98
    runs, the question's Start Again goes on with the file now there: the same start, so the
    trigger (in that file as well) does not run its task again. A file-creation trigger, fired
    afterwards, shows the triggers at work again after the Start Again."""
    fired = os.path.join(s.home, "fired.log")
    p, frame = first_start(s)
    wait_records_file(s)
    menu(s, p, frame, "File", "New", "Trigger...")
    trigger_form(p)
    choose_trigger_type(s, p, "Startup")
    s.type_into(trigger_form(p), "?TRI:Description", "At start")
    s.key("Tab")
    finish_noting_task(s, p, fired, "startup")
    new_file_trigger(s, p, p.window(procedure=FRAME, shot=False), "Witness made", os.path.join(s.home, "witness*.txt"),
                     fired, "witness")
    check(len(s.records("TRIGGERS")) == 2, "both triggers are stored: %s" % s.records("TRIGGERS"))
    exit_program(s, p, frame)
    check(fired_lines(fired) == [], "nothing ran in the start that made the triggers: %s" % fired_lines(fired))
    data = os.path.join(s.data, "RO97.ZEZ")
    copy = os.path.join(s.home, "RO97 kept.ZEZ")
    shutil.copyfile(data, copy)

    p, frame = start_again(s)
    wait_for(lambda: fired_lines(fired) == ["startup"], 30,
             what="the Startup trigger's task once at the start: %s" % fired_lines(fired))
    pid = p.proc.pid
    shutil.copyfile(copy, data)  # as cp does: the same file, its bytes replaced
    box = p.window(title=QUESTION, timeout=10)
    held_said(p, "overwritten by another program")
    click_box_button(s, box, "Start Again")
    # The frame says that tasks are held until the program it becomes is up (its window may have
    # the same number: X gives it again).
    def started_again():
        zones = p.window(procedure=FRAME, shot=False).get("zones", [])
        return not [z for z in zones if z.startswith("Tasks held")]
    wait_for(started_again, 30, what="the frame of the program started again")
    check(p.running() and p.proc.pid == pid, "the same ov98 started again")
    # The triggers are loaded as the frame opens; a file made now is new to them.
    open(os.path.join(s.home, "witness 1.txt"), "w").close()
    wait_for(lambda: "witness" in fired_lines(fired), 30,
             what="the file-creation trigger to run after the Start Again: %s" % fired_lines(fired))
    # Scripts run in the order they were queued: a Startup trigger run as the frame opened would
    # have noted its word before the witness's.
    check(fired_lines(fired) == ["startup", "witness"],
          "the Startup trigger ran once for the start: %s" % fired_lines(fired))
    exit_program(s, p)
