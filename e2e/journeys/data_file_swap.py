"""The data file replaced while ov98 runs, by a copy restored by hand (renamed over it, or written
over it in place as `cp` does): ov98 asks once whether to start again on the file now there or to
quit, and its status bar says that tasks are held until then; a to-do typed meanwhile is not
reported as saved and stays in its form, the file now there is left as it was, and the next start
(by the question's Start Again, or by hand after Quit) opens it."""

import os
import shutil
import time

from harness import Failure, check, control, wait_for
from journeys.common import FRAME, exit_program, first_start, menu, start_again, wait_records_file
from journeys.records import add_todo, row_with
from journeys.reminders import click_box_button
from journeys.tasks import REMINDER, later, new_message_task, seconds_until

QUESTION = "Data File Replaced"
HELD = "Tasks held: RO97.ZEZ "


def said(box):
    return " ".join(c.get("text", "") for c in box.get("controls", []))


def run(s):
    swap(s, lambda copy, data: os.rename(copy, data), "replaced by another file", True)


def overwritten_in_place(s):
    """The copy written over the data file itself, as `cp` does: the same file, new contents."""
    def over(copy, data):
        shutil.copyfile(copy, data)
        os.unlink(copy)
    # Another program opening the file meanwhile would share ov98's index of the old contents:
    # it is refused until ov98 ends.
    swap(s, over, "overwritten by another program", False)


def restored_copy_read(s, readable):
    if readable:
        check([r["ToDo"].strip() for r in s.records("TODO")] == ["In the copy"], "the restored copy holds what it held")
        return
    try:
        s.records("TODO")
    except Failure as refused:
        check("does not open" in str(refused), "another program is refused: %s" % refused)
        return
    raise Failure("another program opened the overwritten file while ov98 held its old contents")


def keep_copy_with_one_todo(s, copy):
    """A first start with one to-do ("In the copy") and ov98 ended; the data file is copied to
    `copy`, the user's copy for writing over it later. Answers the data file's path."""
    p, frame = first_start(s)
    wait_records_file(s)
    add_todo(s, p, frame, "In the copy", 2)
    exit_program(s, p, frame)
    data = os.path.join(s.data, "RO97.ZEZ")
    shutil.copyfile(data, copy)
    return data


def swap(s, put_in_place, cause, readable_meanwhile):
    # The user's copy, restored over the data file later while ov98 runs.
    copy = os.path.join(s.data, "restored.tmp")
    data = keep_copy_with_one_todo(s, copy)

    p, frame = start_again(s)
    todos = add_todo(s, p, frame, "Not in the copy", 1)
    s.click_control(todos, "?Insert")
    form = p.window(procedure="UpdateTodo")
    s.type_into(form, "?TDO:ToDo", "Typed after the swap")
    put_in_place(copy, data)

    box = p.window(title=QUESTION, timeout=10)
    check(data in said(box) and cause in said(box), "the question names the file: %r" % said(box))
    # The question comes over the form without taking the keys typed there, and holds nothing: the
    # user goes on with the form while it waits.
    check(p.window(procedure="UpdateTodo", shot=False)["active"], "the form keeps the keys while the question shows")
    held_said(p, cause)

    s.click_control(p.window(procedure="UpdateTodo", shot=False), "?OK")
    box = wait_for(lambda: [w for w in p.windows() if w["modal"] and w["procedure"] != "UpdateTodo"], 10,
                   what="a message about the failed save")[-1]
    box = p.window(title=box["title"])
    check(cause in said(box), "the failed save says why: %r" % said(box))
    s.key("Return")
    form = p.window(procedure="UpdateTodo")
    check(control(form, "?TDO:ToDo")["text"].strip() == "Typed after the swap", "the form keeps what was typed")
    restored_copy_read(s, readable_meanwhile)
    # The user gives up the item and quits, as the question offers.
    s.click_control(form, "?Cancel")
    p.gone(procedure="UpdateTodo")
    s.click_control(p.window(procedure="BrowseToDoList", shot=False), "?Close")
    p.gone(procedure="BrowseToDoList")
    check([w["title"] for w in p.windows() if w["title"] == QUESTION] == [QUESTION], "asked once")
    click_box_button(s, p.window(title=QUESTION), "Quit")
    code = p.wait_exit(20)
    check(code == 0, "ov98 ended with exit code %s" % code)
    check([r["ToDo"].strip() for r in s.records("TODO")] == ["In the copy"], "the restored copy holds what it held")
    p, frame = start_again(s)
    menu(s, p, frame, "View", "To Do List")
    row_with(p, "BrowseToDoList", "In the copy")


def menu_bar_of(frame):
    """Where the frame's menu bar shows its menus: left, top, right, bottom on the screen."""
    menus = [b for b in frame.get("bars", []) if b.get("submenu") and b.get("visible")]
    check(menus, "the frame shows its menu bar: %s" % frame.get("bars"))
    return (min(b["x"] for b in menus), min(b["y"] for b in menus),
            max(b["x"] + b["w"] for b in menus), max(b["y"] + b["h"] for b in menus))


def clear_of_menu_bar(s, p, box):
    """The question, as the window manager shows it (with its frame), covers none of the frame's
    menus: the user reaches File without moving it. It lies on the screen whole."""
    left, top, right, bottom = menu_bar_of(p.window(procedure=FRAME, shot=False))
    seen = s.with_x_geometry(box)
    sw, sh = (int(v) for v in s.screen.split("x")[:2])
    covers = seen["fx"] < right and seen["fx"] + seen["fw"] > left and seen["fy"] < bottom and seen["fy"] + seen["fh"] > top
    check(not covers, "the question (%d,%d %dx%d) leaves the menu bar (%d,%d)-(%d,%d) free" %
          (seen["fx"], seen["fy"], seen["fw"], seen["fh"], left, top, right, bottom))
    check(seen["fx"] >= 0 and seen["fy"] >= 0 and seen["fx"] + seen["fw"] <= sw and seen["fy"] + seen["fh"] <= sh,
          "the question lies on the screen whole: %s" % [seen["fx"], seen["fy"], seen["fw"], seen["fh"]])


def titled_with(p, folder):
    """The frame's title names `folder` whole, as "(folder)", once the frame has set it."""
    named = "(%s)" % os.path.realpath(folder).rstrip("/")
    wait_for(lambda: named in p.window(procedure=FRAME, shot=False)["title"], 10,
             what="the title to name %s: %r" % (named, p.window(procedure=FRAME, shot=False)["title"]))


def held_said(p, cause):
    """The frame's status bar says that tasks are held, and why."""
    def zones():
        return p.window(procedure=FRAME, shot=False).get("zones", [])
    wait_for(lambda: [z for z in zones() if z.startswith(HELD) and cause in z], 5,
             what="the status bar to say that tasks are held")


def held_then_started_again(s):
    """A reminder due a minute or two ahead, in the copy the user keeps. The copy written over the
    data file in place while ov98 runs: ov98 asks once, its status bar says that tasks are held, and
    the reminder's minute passes without it. The Options' OK says once that the settings were not
    stored, in the user's words, pointing to the question, in front of it until answered. Start Again: the same process starts anew on
    the file now there, and the reminder, missed meanwhile, comes once."""
    p, frame = first_start(s)
    wait_records_file(s)
    # Chosen as the form's time is typed, 30 s ahead or more: OK, the program's exit and start
    # again and the copy written over the file took 7 s on a quiet machine. A lead of 100 s chosen
    # before the form was opened left the journey 150 s to sit through there, 270 s on a busy one.
    due = new_message_task(s, p, frame, "From the copy", "Due while the tasks were held.", later(30))
    exit_program(s, p, frame)
    data = os.path.join(s.data, "RO97.ZEZ")
    copy = os.path.join(s.home, "RO97 kept.ZEZ")
    shutil.copyfile(data, copy)

    p, frame = start_again(s)
    pid = p.proc.pid
    # Started on the folder an earlier start saved, the title names it, as a folder named on the
    # command line does.
    titled_with(p, s.data)
    # The frame's menu bar across the screen's middle, where a box put over the middle of the
    # screen or of the frame would cover it.
    middle = int(s.screen.split("x")[1]) // 2
    frame = p.window(procedure=FRAME, shot=False)
    s.x(["xdotool", "windowmove", "--sync", frame["winid"], str(max(0, frame["fx"])),
         str(frame["fy"] + middle - menu_bar_of(frame)[1])], check_rc=True)

    def moved():
        now = p.window(procedure=FRAME, shot=False)
        return now if abs(menu_bar_of(now)[1] - middle) < 40 else None
    frame = wait_for(moved, 10, what="the frame's menu bar across the screen's middle")
    shutil.copyfile(copy, data)  # as cp does: the same file, its bytes replaced
    cause = "overwritten by another program"
    box = p.window(title=QUESTION, timeout=10)
    clear_of_menu_bar(s, p, box)
    check(data in said(box) and cause in said(box), "the question names the file: %r" % said(box))
    held_said(p, cause)
    print("held with %d s to spare before %s" % (seconds_until(due), due), flush=True)
    check(seconds_until(due) > 0, "the tasks were held before the reminder's minute %s: %d s after it" %
          (due, -seconds_until(due)))
    time.sleep(max(0, seconds_until(due)) + 10)
    check(not [w for w in p.windows(procedure=REMINDER) if w["procedure"] == REMINDER], "no task ran while held")
    held_said(p, cause)
    check([w["title"] for w in p.windows() if w["title"] == QUESTION] == [QUESTION], "asked once")

    # File > Options, OK with nothing changed: one message for the whole save, naming the cause.
    menu(s, p, frame, "File", "Options...")
    s.click_control(p.window(procedure="Setup"), "?OK")
    error = p.window(title="Error!", cls="QMessageBox", timeout=10)
    told = said(error)
    check("settings were not saved" in told and data in told and cause in told, "the save says once why: %r" % told)
    # In the user's words: no keys, and the question's Start Again as the way on.
    check("Start Again" in told and QUESTION in told and "Close the program" not in told and "SysLock" not in told,
          "the save points to the question: %r" % told)
    click_box_button(s, error, "OK")
    p.gone(procedure="Setup")
    # The message came in front of the question, which is in front again once it is answered.
    qid = int(str(box["winid"]), 0)
    wait_for(lambda: s.top_window() == qid, 5, what="the question in front again: %s" % s.program_windows_stacked())
    time.sleep(3)
    check(not [w for w in p.windows(cls="QMessageBox") if w["class"] == "QMessageBox" and w["title"] != QUESTION],
          "one message: %s" % [w["title"] for w in p.windows()])

    click_box_button(s, p.window(title=QUESTION), "Start Again")
    reminder = p.window(procedure=REMINDER, title="From the copy", timeout=90)
    check(p.running() and p.proc.pid == pid, "the same ov98 started again")
    # The status bar follows the tick that ran the task, a moment after its reminder shows.
    held = lambda: [z for z in p.window(procedure=FRAME).get("zones", []) if z.startswith("Tasks held")]
    try:
        wait_for(lambda: not held(), 5)
    except Failure:
        pass  # said below, with what the status bar says
    check(not held(), "tasks run again: %s" % p.window(procedure=FRAME, shot=False).get("zones"))
    titled_with(p, s.data)
    time.sleep(5)
    shown = [w for w in p.windows(procedure=REMINDER) if w["procedure"] == REMINDER]
    check(len(shown) == 1, "the reminder came once: %s" % [w["title"] for w in shown])
    s.click_control(reminder, "?Close")
    p.gone(title="From the copy")
    check(not [w for w in p.windows(title=QUESTION) if w["title"] == QUESTION], "nothing asked again")
    exit_program(s, p)


def overwritten_during_import(s):
    """A bulk import into the to-do list by ov_impex, and the user's copy of the data file written
    over it in place (as `cp` does) while the import's COMMIT writes its WAL: the import says it
    failed, and why, and stores nothing; the copy is left whole, and ov98 opens it at the next start."""
    from journeys.impex import answer_box, answer_file_dialog

    other = os.path.join(s.home, "other-folder")
    os.makedirs(other)
    copy = os.path.join(other, "RO97.ZEZ")
    data = keep_copy_with_one_todo(s, copy)

    big = os.path.join(s.home, "big.csv")
    with open(big, "w", encoding="utf-8") as f:
        f.write('"TDO:ToDo","TDO:Priority"\r\n')
        f.writelines('"Imported to-do number %d",%d\r\n' % (i, i % 5 + 1) for i in range(30000))
    # The import is one transaction, kept in memory until its COMMIT writes it into the WAL: the
    # copy lands once that has written its first megabyte.
    over = {"LD_PRELOAD": os.path.join(s.e2e_dir, "copy_over.so"), "OV_COPY_PROGRAM": "ov_impex",
            "OV_COPY_FROM": copy, "OV_COPY_TO": data, "OV_COPY_AT_WAL_BYTES": str(1 << 20)}
    impex = s.start("ov_impex", "I", "TODO", cwd=s.data, env=over)
    answer_file_dialog(s, impex, big)
    s.click_control(impex.window(procedure="ImportTodo", timeout=15), "?OK")
    text = answer_box(s, impex, "the import's closing message")
    check("copy_over: " in impex.output(), "the copy was written during the import: %r" % impex.output()[-500:])
    check("overwritten by another program" in text and "Nothing was imported" in text and "imported into" not in text,
          "the import is told as failed, and why: %r" % text)
    wait_for(lambda: not impex.running(), 30, what="ov_impex to end")
    check([r["ToDo"].strip() for r in s.records("TODO")] == ["In the copy"], "the copy holds what it held")
    # The next start reads the file through before it opens its frame.
    p, frame = start_again(s)
    menu(s, p, frame, "View", "To Do List")
    row_with(p, "BrowseToDoList", "In the copy")
    exit_program(s, p)



def options_open(s, p, frame):
    menu(s, p, frame, "File", "Options...")
    return p.window(procedure="Setup"), "?Cancel"


def wav_dialog_open(s, p, frame):
    """The task form's WAV file dialog, open over the form."""
    from journeys.tasks import choose_tab, form
    menu(s, p, frame, "File", "New", "Task...")
    form(p)
    s.click_control(choose_tab(s, p, "?Tab:Options"), "?SCH:Alarm")
    wait_for(lambda: control(form(p), "?BrowseWav").get("enabled"), 5, what="Browse to follow the Alarm box")
    s.click_control(form(p), "?BrowseWav")
    return p.window(title="Select WAV File for Alarm"), "Escape"


def answered_over_options(s, open_box=options_open):
    """The user's dialog is open (the Options) when the data file is written over from outside:
    the question comes in front of it, and stays in front while the user clicks in the dialog,
    which keeps the keys. A click on Start Again answers it at once; the dialog is the user's to
    close, and the status bar says that the program starts again once it is. Closed, the same
    ov98 starts again on the file now there, and what the user adds then is stored in it."""
    copy = os.path.join(s.home, "RO97 kept.ZEZ")
    data = keep_copy_with_one_todo(s, copy)

    p, frame = start_again(s)
    pid = p.proc.pid
    todos = add_todo(s, p, frame, "Not in the copy", 1)
    s.click_control(todos, "?Close")
    p.gone(procedure="BrowseToDoList")
    dialog, close = open_box(s, p, p.window(procedure=FRAME, shot=False))
    did = int(str(dialog["winid"]), 0)
    shutil.copyfile(copy, data)
    box = p.window(title=QUESTION, timeout=10)
    qid = int(str(box["winid"]), 0)
    clear_of_menu_bar(s, p, box)
    # A click inside the dialog, clear of the question: the question stays the top window.
    seen = s.with_x_geometry(dialog)
    s.click(seen["vx"] + 12, seen["vy"] + 12)
    wait_for(lambda: s.top_window() == qid, 5, what="the question the top window: stacking %s" % s.program_windows_stacked())
    time.sleep(1)
    check(s.top_window() == qid, "the question stays the top window: stacking %s" % s.program_windows_stacked())
    check(s.focus_window() != qid, "the question takes no keys as it shows")
    s.shoot("question-in-front", 0)

    click_box_button(s, p.window(title=QUESTION, shot=False), "Start Again")
    p.gone(title=QUESTION, timeout=5)
    waits = "Tasks held: starts again once the open dialogs are closed"
    wait_for(lambda: waits in p.window(procedure=FRAME, shot=False).get("zones", []), 5,
             what="the status bar to say the program waits for the dialog")
    check(s.is_viewable(did), "the dialog stays open for its user to close")
    if close.startswith("?"):
        s.click_control(p.window(procedure=dialog["procedure"], shot=False), close)
    else:
        s.key(close, window=dialog)

    def started_again():
        frames = [w for w in p.windows(procedure=FRAME) if w["procedure"] == FRAME]
        return frames and not [z for z in frames[0].get("zones", []) if z.startswith("Tasks held")]
    wait_for(started_again, 30, what="ov98 to start again")
    check(p.running() and p.proc.pid == pid, "the same ov98 started again")
    check([r["ToDo"].strip() for r in s.records("TODO")] == ["In the copy"], "the file now there is as it was")
    add_todo(s, p, p.window(procedure=FRAME), "After starting again", 3)
    stored = sorted(r["ToDo"].strip() for r in s.records("TODO"))
    check(stored == ["After starting again", "In the copy"], "what is added now is stored there: %s" % stored)
    exit_program(s, p)


def answered_over_file_dialog(s):
    """As answered_over_options, with the task form's file dialog open: the dialog closed by Esc,
    the form closes with the program as it starts again."""
    answered_over_options(s, wav_dialog_open)
