"""What a new user trips over: stray keys on the task form, the script-action picker's windows,
typed dates, lists that follow other windows' and programs' changes."""

import os
import subprocess
import time

from harness import Failure, check, control, read_png, wait_for
from journeys.common import bar_item, click_box, first_start, menu
from journeys.program_task import ACTION_PICKER, ITEM_FORM
from journeys.tasks import FORM, choose_tab, fill_basics, form


def focused(window):
    return [c["name"] for c in window["controls"] if c.get("focused")]


def tab_click_then_keys_saves_nothing(s):
    """A click on a tab of a new task's form puts the focus on that page's first field, never on a
    button; Space and a sentence typed then land in the field, replacing the message the form
    filled in, and save nothing."""
    p, frame = first_start(s)
    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=True)
    fill_basics(s, p, "Pay the rent")
    for tab in ("?Tab:Scheduling", "?Tab:Options", "?Tab:Basics", "?Tab:Message"):
        f = choose_tab(s, p, tab)
        at = focused(f)
        check(at and all(not n.startswith("?OK") and not n.startswith("?Cancel") for n in at),
              "after a click on %s the focus is on a field of its page, not on %s" % (tab, at))
    check(focused(f) == ["?SCH:Message"], "the Message tab focuses the message: %s" % focused(f))
    check(control(f, "?SCH:Message")["text"].strip() == "Pay the rent",
          "the form filled in the message from the description: %r" % control(f, "?SCH:Message")["text"])
    s.key("space")
    s.type("Call the bank")
    f = form(p, shot=True)
    check(control(f, "?SCH:Message")["text"] == " Call the bank",
          "Space and the letters replaced the filled-in message: %r" % control(f, "?SCH:Message")["text"])
    check([w for w in p.windows(procedure=FORM) if w["procedure"] == FORM], "the task form is still open")
    saved = [r["Description"] for r in s.records("SCHEDULE") if r["Description"].strip()]
    check(not saved, "no task saved while typing: %s" % saved)



def painted(s, w):
    """Whether the window's inside shows more than one colour (an unpainted window is black)."""
    _, _, rows = read_png(s.shoot("inside", 0, (w["x"], w["y"], w["w"], w["h"])))
    return len({px for row in rows[::4] for px in row[::4]}) > 1


def picker_actions_open_windows(s, part=None):
    """The Script toolbar's wizard, on its script page: every action the picker offers opens a
    mapped, painted window in front of the wizard that closes again, and the wizard then takes
    clicks as before. In two parts (1: the first, third, ... action; 2: the others), each a test
    of its own: all of them outlasted the time limit on a loaded two-core machine."""
    p, frame = first_start(s, None, "/I")
    s.activate(frame)
    click_box(s, bar_item(frame, "Script"))
    wizard = p.window(procedure=FORM, title="Script Wizard")
    s.type_into(wizard, "?SCH:Description", "Every action")
    s.click_control(form(p), "?Next")
    wait_for(lambda: control(form(p), "?NewItem").get("visible"), 10, what="the wizard's script page")
    s.click_control(form(p), "?NewItem")
    picker = p.window(procedure=ACTION_PICKER)
    actions = [c["name"] for c in picker["controls"] if c["name"].startswith("?Radio:") and c.get("visible")]
    check("?Radio:Other..." in actions, "the picker offers Other...: %s" % actions)
    if part is not None:
        actions = actions[part - 1::2]
    s.key("Escape")
    p.gone(procedure=ACTION_PICKER)
    if [w for w in p.windows(procedure=ITEM_FORM) if w["procedure"] == ITEM_FORM]:
        s.key("Escape")
        p.gone(procedure=ITEM_FORM)
    problems = []

    def items():
        return sum(len(c.get("rows", [])) for c in form(p)["controls"] if "headers" in c)
    for action in actions:
        s.click_control(form(p), "?NewItem")
        picker = p.window(procedure=ACTION_PICKER, shot=False)
        if not control(picker, action).get("enabled"):
            s.key("Escape")
            p.gone(procedure=ACTION_PICKER)
            if [w for w in p.windows(procedure=ITEM_FORM) if w["procedure"] == ITEM_FORM]:
                s.key("Escape")
                p.gone(procedure=ITEM_FORM)
            continue
        before = {w["winid"] for w in p.windows()}
        rows = items()
        s.click_control(picker, action)
        s.click_control(p.window(procedure=ACTION_PICKER, shot=False), "?OK")
        p.gone(procedure=ACTION_PICKER)

        def opened():
            new = [w for w in p.windows() if w["winid"] not in before and w["class"] != "QMenu"
                   and w["procedure"] != ACTION_PICKER]
            return new or (items() > rows and ["listed"])
        try:
            new = wait_for(opened, 10, what="%s to open a window" % action)[-1]
            if new != "listed":  # an action without settings ("...End If") is listed at once
                w = p.window(procedure=new["procedure"] or None, title=new["title"], timeout=10)
                if not painted(s, w):
                    problems.append("%s: %r shows unpainted" % (action, w["title"]))
                s.activate(w)
        except Failure as e:
            problems.append("%s: %s" % (action, e))
        # Closed again by Escape (a form, then what it opened from), back to the wizard alone.
        for _ in range(3):
            if not [w for w in p.windows() if w["winid"] not in before]:
                break
            s.key("Escape")
            try:
                wait_for(lambda: not [w for w in p.windows() if w["winid"] not in before], 5)
            except Failure:
                pass
        left = [w["title"] for w in p.windows() if w["winid"] not in before]
        check(not left, "after %s the windows it opened closed again: %s left" % (action, left))
    check(not problems, "\n".join(problems))
    # The wizard takes clicks: Back leads to its first page.
    s.click_control(form(p), "?Back")
    wait_for(lambda: control(form(p), "?SCH:Description").get("visible"), 10, what="the wizard to go back")


def picker_actions_open_windows_first(s):
    picker_actions_open_windows(s, part=1)


def picker_actions_open_windows_second(s):
    picker_actions_open_windows(s, part=2)



def typed_dates_read_as_shown(s):
    """A start date typed with numbers reads in the order the program shows numeric dates (month
    first here, as the status bar's "12/14/26"), and ISO 8601 reads too; the field shows the date
    it read in its own form."""
    p, frame = first_start(s, None, "/I")
    menu(s, p, frame, "File", "New", "Task...")
    fill_basics(s, p, "Dates typed")
    for typed, shown in (("12/10/2027", "10 DEC 27"), ("2027-12-13", "13 DEC 27"), ("1/4/28", " 4 JAN 28")):
        f = choose_tab(s, p, "?Tab:Scheduling")
        s.type_into(f, "?SCH:Date", typed)
        s.key("Tab")
        wait_for(lambda: control(form(p), "?SCH:Date")["text"].strip() == shown.strip(), 5,
                 what="%r to show as %r; it shows %r" % (typed, shown, control(form(p), "?SCH:Date")["text"]))


def selected_text(p, procedure):
    from journeys.records import list_rows
    return [" ".join(r["cells"]) for r in list_rows(p, procedure) if r.get("selected")]


def fill(s, kind, count):
    done = subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, kind, str(count)], env=s.env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    check(done.returncode == 0, "e2e_fill: %s" % done.stderr.decode(errors="replace"))


def lists_follow_changes(s):
    """An open To Do list shows the to-dos other programs add within a few seconds (a program
    writing beside ov98, ov_impex importing a file), keeping the row the user chose selected, and
    the one another window adds (a reminder's "Add to To Do") at once."""
    import csv
    from journeys.impex import answer_box, answer_file_dialog
    from journeys.records import click_row, row_with
    p, frame = first_start(s)
    menu(s, p, frame, "View", "To Do List")
    p.window(procedure="BrowseToDoList")
    fill(s, "todos", 3)
    click_row(s, row_with(p, "BrowseToDoList", "Filled to-do number 2", timeout=8))
    wait_for(lambda: selected_text(p, "BrowseToDoList") and "number 2" in selected_text(p, "BrowseToDoList")[0], 5,
             what="the clicked row to be selected")

    path = os.path.join(s.home, "more.csv")
    with open(path, "w", newline="", encoding="utf-8") as f:
        csv.writer(f).writerows([["TDO:ToDo", "TDO:Category", "TDO:Priority"], ["Imported while open", "Home", "1"]])
    menu(s, p, frame, "File", "Import", "To Do...")
    impex = s.attach("ov_impex")
    answer_file_dialog(s, impex, path)
    s.click_control(impex.window(procedure="ImportTodo", timeout=15), "?OK")
    text = answer_box(s, impex, "the closing message")
    check("1 record imported" in text, "the import stored the line: %r" % text)
    row_with(p, "BrowseToDoList", "Imported while open", timeout=8)
    p.window(procedure="BrowseToDoList", shot=True)
    check(["number 2" in t for t in selected_text(p, "BrowseToDoList")] == [True],
          "the row the user chose stays selected: %s" % selected_text(p, "BrowseToDoList"))

    fill(s, "due", 1)  # a reminder another program stored, due now: ov98 shows it
    reminder = p.window(title="Due task number 1", timeout=30)
    s.click_control(reminder, "?ToDo")
    saved = p.window(cls="QMessageBox", timeout=10)
    started = time.time()
    s.click_control(saved, "OK")
    row_with(p, "BrowseToDoList", "Due task number 1", timeout=3)
    check(time.time() - started < 3, "the reminder's to-do showed at once")
    p.window(procedure="BrowseToDoList", shot=True)


def clipboard_capture_in_open_list(s):
    """With capture on, a text another program puts on the clipboard appears in the open Clipboard
    Manager within a few seconds of the capture, without a click on the list."""
    from journeys.records import row_with, settings
    p, frame = first_start(s)
    click_box(s, bar_item(frame, "Clipboard"))
    p.window(procedure="BrowseClipboard")
    settings(s, p, frame)
    text = "Copied in another program 4712"
    proc = subprocess.Popen(["xclip", "-selection", "clipboard", "-loops", "3"], stdin=subprocess.PIPE, env=s.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc.stdin.write(text.encode())
    proc.stdin.close()
    try:
        wait_for(lambda: [r for r in s.records("CLIPBOARD") if text in r.get("ClipContents", "")], 20,
                 what="the copied text in the clipboard history")
        row_with(p, "BrowseClipboard", text[:20], timeout=5)
    finally:
        proc.kill()
    p.window(procedure="BrowseClipboard", shot=True)


def new_task_from_list(s):
    """New in the start-up Scheduled Tasks list opens a task of type Both: one "Message" tab and no
    E-mail pages. Made a message task with its schedule left as suggested, OK stores it on that
    weekday schedule whatever the day (on a weekend its start is the Monday after), without a
    warning."""
    import datetime
    p, frame = first_start(s)
    s.click_control(p.window(procedure="BrowseSchedule"), "?Insert")
    f = form(p, shot=True)
    shown = [c["text"].replace("&", "") for c in f["controls"]
             if c.get("name", "").startswith("?Tab:") and c.get("visible")]
    check(shown.count("Message") == 1 and "E-mail" not in shown, "the form's tabs: %s" % shown)
    check(control(f, "?SCH:TaskType:Both").get("checked"), "a new task is of type Both")
    fill_basics(s, p, "Water the plants")  # a message task, its schedule left as suggested
    s.type_into(choose_tab(s, p, "?Tab:Message"), "?SCH:Message", "The ferns too.")
    s.click_control(form(p), "?OK")
    p.gone(procedure=FORM, timeout=10)
    check(not p.windows(cls="QMessageBox"), "OK stored the task without a question")
    stored = [r for r in s.records("SCHEDULE") if r["Description"] == "Water the plants"]
    check(len(stored) == 1, "the task is stored: %s" % [r["Description"] for r in s.records("SCHEDULE")])
    day = datetime.date(1800, 12, 28) + datetime.timedelta(days=int(stored[0]["Date"]))
    check(day.weekday() < 5, "the task starts on a weekday: %s" % day)


def full_field_says_so(s):
    """A to-do's text holds 80 characters: a key typed past them beeps and says so under the field,
    and the text stays as it was."""
    p, frame = first_start(s)
    menu(s, p, frame, "View", "To Do List")
    s.click_control(p.window(procedure="BrowseToDoList"), "?Insert")
    f = p.window(procedure="UpdateTodo")
    text = ("Call the plumber about the kitchen tap " * 3)[:80]
    s.type_into(f, "?TDO:ToDo", text)
    s.type("X")
    f = wait_for(lambda: [w for w in [p.window(procedure="UpdateTodo", shot=False)]
                          if "full" in control(w, "?TDO:ToDo").get("hint", "")], 5,
                 what="a note that the field is full")[0]
    s.shoot_window(f)
    check("80" in control(f, "?TDO:ToDo")["hint"], "the note says how much the field holds: %r" %
          control(f, "?TDO:ToDo")["hint"])
    check(control(f, "?TDO:ToDo")["text"] == text, "the text stays: %r" % control(f, "?TDO:ToDo")["text"])
    s.key("Escape")
