"""A script step that starts a program as another user, made on the task form and its Advanced
window: at the task's time the scheduler runs the command as that user through the run-as
program, whose command line holds no password, and the next step reads the command's exit code."""

import os
import shutil
import tempfile

from harness import check, control, wait_for
from journeys.common import exit_program, first_start, open_drop_list
from journeys.program_task import ITEM_FORM, item_ok, new_program_task, new_script_item
from journeys.tasks import choose_tab, clock_in, fill_scheduling, form, later, press_ok, seconds_until, task

ADVANCED = "UpdateScripting:StartProgram:Advanced"
PASSWORD = "s3cret pw"


def advanced(s, p):
    s.click_control(p.window(procedure=ITEM_FORM, shot=False), "?StartAdvanced")
    return p.window(procedure=ADVANCED)


def close_advanced(s, p):
    s.click_control(p.window(procedure=ADVANCED, shot=False), "?Close")
    p.gone(procedure=ADVANCED)


def run(s):
    # As root the command runs as "nobody", which needs no password; as anyone else as that user.
    user = "nobody" if os.geteuid() == 0 else os.environ.get("USER", "")
    out = tempfile.mkdtemp(prefix="ov-runas-")
    os.chmod(out, 0o777)  # written by the command, run as the other user
    try:
        p, frame = first_start(s)
        new_program_task(s, p, frame, "Run as another user")
        choose_tab(s, p, "?Tab:Script")

        # The command keeps the command line of its parent, the run-as program.
        item = new_script_item(s, p, "Start Program")
        s.type_into(item, "?Start:SCR:Command",
                    '/bin/sh -c "cat /proc/$PPID/cmdline > %s/cmdline; id -un > %s/user; exit 6"' % (out, out))
        s.key("Tab")
        s.click_control(p.window(procedure=ITEM_FORM, shot=False), "?Start:Wait")
        w = advanced(s, p)
        s.click_control(w, "?Tab:User")
        wait_for(lambda: control(p.window(procedure=ADVANCED, shot=False), "?Tab:User").get("chosen"), 5,
                 what="the Start as User page")
        s.click_control(p.window(procedure=ADVANCED, shot=False), "?AsUser")
        for name, text in (("?User", user), ("?Password", PASSWORD), ("?Domain", "DOM4711")):
            s.type_into(p.window(procedure=ADVANCED, shot=False), name, text)
        s.key("Tab")
        s.shoot_window(p.window(procedure=ADVANCED, shot=False))
        close_advanced(s, p)
        item_ok(s, p)

        # The next step writes the exit code the wait read ("Translate command" expands it).
        new_script_item(s, p, "Start Program")
        s.type_into(p.window(procedure=ITEM_FORM, shot=False), "?Start:SCR:Command",
                    '/bin/sh -c "echo [ExitCode] > %s/code"' % out)
        s.key("Tab")
        advanced(s, p)
        s.click_control(p.window(procedure=ADVANCED, shot=False), "?Translate")
        close_advanced(s, p)
        item_ok(s, p)

        # The due minute is set with the form's last page, once the two steps' forms (a minute
        # and more on a busy machine) are done: what follows it is OK.
        due, _ = clock_in(10)
        fill_scheduling(s, p, due)
        press_ok(s, p)
        check(seconds_until(due) > 0, "the task was stored before its time %s: %d s to spare" %
              (due, seconds_until(due)))
        t = task(s, "Run as another user")
        items = sorted((r for r in s.records("SCRIPTING") if r["ID"] == t["ID"]), key=lambda r: int(r["Sequence"]))
        check([r["Action"].strip() for r in items] == ["Start Program", "Start Program"],
              "the task's script holds the two steps: %s" % [r["Action"] for r in items])
        check(items[0]["DDEApplicationName"].startswith("1") and items[0]["DDEApplicationName"][4:5] == "1",
              "the first step waits and runs as another user: %r" % items[0]["DDEApplicationName"])

        code_file = os.path.join(out, "code")
        wait_for(lambda: os.path.exists(code_file) and open(code_file).read().strip(),
                 max(10, seconds_until(due) + 45), what="the script to run at the task's time")
        check(open(code_file).read().strip() == "6", "ExitCode holds the command's code: %r" % open(code_file).read())
        check(open(os.path.join(out, "user")).read().strip() == user,
              "the command ran as %s: %r" % (user, open(os.path.join(out, "user")).read()))
        words = open(os.path.join(out, "cmdline"), "rb").read().split(b"\0")
        check(os.path.basename(words[0]).lower() == b"executeas", "the run-as program started it: %r" % words)
        check(words[1] == b"u=" + user.encode(), "the run-as program got the user: %r" % words)
        check(words[2].startswith(b"PASSWORDFILE="), "the password came in a file: %r" % words)
        check(not any(PASSWORD.encode() in w for w in words), "no password on the command line: %r" % words)
        check(not os.path.exists(words[2][len(b"PASSWORDFILE="):]), "the password file is gone")
        exit_program(s, p, frame)
    finally:
        shutil.rmtree(out, ignore_errors=True)


def arguments(path):
    return open(path).read().splitlines() if os.path.exists(path) else []


def long_commands_run_whole(s):
    """Commands that pass 255 characters once prepared run whole: a run-as step, whose run-as words
    put it past 255 well before its last argument, and, in a Files loop over a deep folder, a
    translated step whose [FILENAME] is that deep path. Each program receives every argument."""
    user = "nobody" if os.geteuid() == 0 else os.environ.get("USER", "")
    out = tempfile.mkdtemp(prefix="ov-long-")
    os.chmod(out, 0o777)  # written by the run-as user
    deep = os.path.join(s.home, "deep")
    while len(deep) < 200:
        deep = os.path.join(deep, "folder%d" % len(deep))
    os.makedirs(deep)
    open(os.path.join(deep, "report.txt"), "w").write("r")
    echo = '/bin/sh -c "for a; do echo $a; done > %s/%%s" sh' % out
    words = []
    run_as_command = echo % "run-as"
    while len(run_as_command) < 220:
        words.append("word%d" % (len(words) + 1))
        run_as_command += " " + words[-1]
    words.append("LAST")
    run_as_command += " LAST"
    try:
        p, frame = first_start(s)
        new_program_task(s, p, frame, "Long commands")
        choose_tab(s, p, "?Tab:Script")

        item = new_script_item(s, p, "Start Program")
        s.type_into(item, "?Start:SCR:Command", run_as_command)
        s.key("Tab")
        s.click_control(p.window(procedure=ITEM_FORM, shot=False), "?Start:Wait")
        w = advanced(s, p)
        s.click_control(w, "?Tab:User")
        wait_for(lambda: control(p.window(procedure=ADVANCED, shot=False), "?Tab:User").get("chosen"), 5,
                 what="the Start as User page")
        s.click_control(p.window(procedure=ADVANCED, shot=False), "?AsUser")
        for name, text in (("?User", user), ("?Password", PASSWORD)):
            s.type_into(p.window(procedure=ADVANCED, shot=False), name, text)
        s.key("Tab")
        close_advanced(s, p)
        item_ok(s, p)

        item = new_script_item(s, p, "Start Loop")
        open_drop_list(s, p, item, "?Loop:Type")
        s.type("Files")
        s.key("Return")
        wait_for(lambda: control(p.window(procedure=ITEM_FORM, shot=False), "?Loop:Type")["text"] == "Files", 5,
                 what="the loop type Files to be chosen")
        s.type_into(p.window(procedure=ITEM_FORM, shot=False), "?Loop:Files:SCR:Command",
                    os.path.join(deep, "*.txt"))
        s.key("Tab")
        item_ok(s, p)

        item = new_script_item(s, p, "Start Program")
        s.type_into(item, "?Start:SCR:Command", (echo % "translated") + " [FILENAME] LAST")
        s.key("Tab")
        s.click_control(p.window(procedure=ITEM_FORM, shot=False), "?Start:Wait")
        advanced(s, p)
        s.click_control(p.window(procedure=ADVANCED, shot=False), "?Translate")
        wait_for(lambda: control(p.window(procedure=ADVANCED, shot=False), "?Translate")["checked"], 5,
                 what="Translate command to be checked")
        close_advanced(s, p)
        item_ok(s, p)

        s.click_control(form(p), "?NewItem")
        picker = p.window(procedure="UpdateScripting:GetAction")
        s.click_control(picker, "?Radio:...End Loop")
        s.click_control(p.window(procedure="UpdateScripting:GetAction", shot=False), "?OK")
        p.gone(procedure="UpdateScripting:GetAction")

        # Chosen once the four steps are made (half a minute, more on a busy machine): OK follows.
        due = later(10)
        fill_scheduling(s, p, due)
        press_ok(s, p)
        due = due()
        check(seconds_until(due) > 0, "the task was stored before its time %s" % due)
        t = task(s, "Long commands")
        steps = sorted((r for r in s.records("SCRIPTING") if r["ID"] == t["ID"]), key=lambda r: int(r["Sequence"]))
        check([r["Action"].strip() for r in steps] == ["Start Program", "Start Loop", "Start Program", "...End Loop"],
              "the task keeps its four steps: %s" % [r["Action"] for r in steps])
        check(steps[0]["Command"].strip() == run_as_command, "the run-as command is stored whole: %r" % steps[0]["Command"])

        translated = os.path.join(out, "translated")
        wait_for(lambda: arguments(translated), max(10, seconds_until(due) + 60),
                 what="the script to run at the task's time")
        got = arguments(os.path.join(out, "run-as"))
        check(got == words, "the run-as step's program received every argument: %s" % got)
        filename = os.path.realpath(os.path.join(deep, "report.txt"))
        check(len(filename) > 200, "the file's path is deep: %d characters" % len(filename))
        got = arguments(translated)
        check(got == [filename, "LAST"], "the translated step's program received the whole path and LAST: %s" % got)
        exit_program(s, p, frame)
    finally:
        shutil.rmtree(out, ignore_errors=True)
