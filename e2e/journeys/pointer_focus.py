"""Keys stay in the window the user types in, also under a window manager whose focus follows the
pointer (jwm as it comes): the companions' file dialogs keep what is typed into them while the
pointer rests over ov98's window, and a dialog the user waits on can be found again."""

import os
import re

from harness import Failure, check, control, wait_for
from journeys.common import FRAME, first_start, menu
from journeys.impex import finish
from journeys.records import add_todo, list_rows
from journeys.reminders import click_box_button, due_moment, root_child_of, visible_point
from journeys.tasks import REMINDER


def typed_name_into(s, program, folder, name):
    """Types the path of `folder`/`name` key by key into the file dialog of `program` that has the
    keys, in place of what its name's entry holds, and Return. The dialog's list of matching names
    comes and goes as the folders of the path are typed; after the name's first letter it lists
    the folder's names that begin with it (the journey waits for it, as the dialog reads the folder
    in the background), and it goes at a letter that no name there has. Where the list did not
    come (on a busy machine the folder's names may come after the letter was matched against none,
    and the dialog does not always show them then), the rest is typed all the same: the name the
    dialog takes is checked whole either way."""
    s.key("ctrl+a")
    s.type(folder + "/" + name[0])
    try:
        wait_for(lambda: program.windows(cls="QListView"), 10,
                 what="the dialog's list of the names in %s that begin with %r" % (folder, name[0]))
    except Failure as e:
        print("%s; the keys are with the window %#x; typing on" % (e, s.focus_window()))
    s.type(name[1:])
    s.key("Return")


def pointer_on_todo_list(s, p, program):
    """Once the file dialog of `program` shows, the pointer goes over ov98's To Do list beside it,
    and the dialog has the keys."""
    program.window(cls="QFileDialog", timeout=15)
    at = visible_point(s, p.window(procedure="BrowseToDoList", shot=False))
    check(at, "the To Do list shows somewhere beside the dialog")
    s.x(s.move_argv(*at), check_rc=True)
    s.activate(program.window(cls="QFileDialog", shot=False))


def todo_list_state(s, p):
    """What ov98 shows of the to-dos: the records, the rows of its To Do list and the one selected,
    and whether a to-do form is open."""
    rows = list_rows(p, "BrowseToDoList")
    return {"records": sorted(r["ToDo"] for r in s.records("TODO")),
            "selected": [r["cells"] for r in rows if r.get("selected")],
            "forms": [w["title"] for w in p.windows() if w["procedure"] == "UpdateTodo"]}


def listed_in_task_bar(s, winid):
    """Why a task bar would not list the window `winid`, or None where it lists it: a window the
    window manager manages, not skipping the task bar, and not standing for a window that is
    never shown (transient for an unmapped window)."""
    clients = s.x(["xprop", "-root", "_NET_CLIENT_LIST"])
    if winid not in [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", clients)]:
        return "not among the window manager's clients: %s" % clients.strip()
    state = s.x(["xprop", "-id", str(winid), "_NET_WM_STATE"])
    if "SKIP_TASKBAR" in state:
        return "it skips the task bar: %s" % state.strip()
    owner = s.x(["xprop", "-id", str(winid), "WM_TRANSIENT_FOR"])
    if "window id" in owner:
        owned_by = int(owner.split("#")[-1].strip(), 16)
        if not s.is_viewable(str(owned_by)):
            return "it is transient for the window %#x, which is not shown" % owned_by
    return None


def companion_file_names_typed_whole(s):
    """ov98's frame maximised, with its To Do list of two to-dos open. File > Import > To Do...:
    the pointer rests where the menu was, over ov98's frame. One click in the frame (its status bar)
    brings the frame in front; the import's file dialog can be found again: a task bar lists it, and
    brought back by it, it is the top window with the keys. A file name typed into it key by key,
    the dialog's list of matching names coming and going, goes in whole: the import's window opens.
    Then the export's dialog and the backup program's, the pointer resting over ov98's To Do list
    beside them: each takes its whole name. ov98 gets none of the keys: no to-do form opens, the
    list keeps its selected row, no to-do is added."""
    p, frame = first_start(s)
    add_todo(s, p, frame, "Feed the cat", 2)
    add_todo(s, p, frame, "Water the plants", 3)
    frame = s.maximise(p.window(procedure=FRAME, shot=False))
    before = todo_list_state(s, p)
    check(before["selected"], "the To Do list has a selected row: %s" % before)
    folder = os.path.join(s.home, "csv")
    os.makedirs(folder)
    for name in ("todo-old.csv", "todo-older.csv", "todo-newest import.csv"):
        with open(os.path.join(folder, name), "w") as f:
            f.write('"TDO:ToDo"\n"Imported"\n')

    # The import's dialog, asked before the import's window opens.
    menu(s, p, frame, "File", "Import", "To Do...")
    impex = s.attach("ov_impex")
    dialog = impex.window(cls="QFileDialog", timeout=15)
    winid = int(str(dialog["winid"]), 0)
    bar = frame["vy"] + frame["vh"] - 8  # the frame's status bar, below the dialog
    check(bar > dialog["fy"] + dialog["fh"], "the frame's status bar lies below the dialog: %s" % dialog)
    s.click(frame["vx"] + frame["vw"] // 2, bar)
    wait_for(lambda: s.top_window() != winid, 5, what="the frame to come in front of the dialog")
    why = listed_in_task_bar(s, winid)
    check(why is None, "the import's file dialog, behind the frame, is found in the task bar: %s" % why)
    s.activate(dialog)  # as the task bar's entry does
    wait_for(lambda: s.top_window() == winid, 5, what="the dialog brought back to be the top window")
    pointer = s.x(["xdotool", "getmouselocation", "--shell"])
    under = int(dict(l.split("=", 1) for l in pointer.splitlines() if "=" in l)["WINDOW"])
    fid = int(str(frame["winid"]), 0)
    check(under in (fid, root_child_of(s, fid)), "the pointer rests over the frame: %s" % pointer)
    typed_name_into(s, impex, folder, "todo-newest import.csv")
    assign = impex.window(procedure="ImportTodo", timeout=15)
    check(todo_list_state(s, p) == before, "ov98 got none of the keys typed into the import's dialog: %s, was %s" %
          (todo_list_state(s, p), before))
    s.click_control(assign, "Cancel")
    finish(s, impex)

    # The export's dialog, the pointer over the To Do list beside it.
    menu(s, p, frame, "File", "Export", "To Do...")
    impex = s.attach("ov_impex")
    s.click_control(impex.window(procedure="ExportTodo"), "?OK")
    pointer_on_todo_list(s, p, impex)
    typed_name_into(s, impex, folder, "todo-newest export.csv")
    finish(s, impex)
    check(os.path.exists(os.path.join(folder, "todo-newest export.csv")),
          "the export wrote the whole name typed: %s holds %s" % (folder, sorted(os.listdir(folder))))

    # The backup program's dialog for its archive, the pointer over the To Do list beside it.
    archives = os.path.join(s.home, "archives")
    os.makedirs(archives)
    for name in ("backup-old.zip", "backup-older.zip"):
        with open(os.path.join(archives, name), "wb") as f:
            f.write(b"PK\x05\x06" + b"\0" * 18)
    menu(s, p, frame, "File", "Backup...")
    backup = s.attach("qmtback")
    s.click_control(backup.window(procedure="Main"), "?LookupArchive")
    pointer_on_todo_list(s, p, backup)
    typed_name_into(s, backup, archives, "backup-newest.zip")
    wait_for(lambda: not backup.windows(cls="QFileDialog"), 10,
             what="the backup's dialog to close")
    # The dialog hides before its answer reaches the entry, which a look between the two misses.
    wanted = os.path.join(archives, "backup-newest.zip")
    entry = lambda: control(backup.window(procedure="Main", shot=False), "?GLO:ArchiveName")["text"]
    try:
        wait_for(lambda: entry() == wanted, 5)
    except Failure:
        pass  # said below, with what the entry holds
    check(entry() == wanted, "the backup's dialog took the whole name: %r" % entry())
    s.click_control(backup.window(procedure="Main", shot=False), "?Cancel")
    backup.wait_exit(10)
    check(todo_list_state(s, p) == before, "ov98 got none of the keys typed into the dialogs: %s, was %s" %
          (todo_list_state(s, p), before))


def confirm_under_resting_pointer(s):
    """A task of ov98 set to give the option to skip it falls due while the user types into
    another program's window, clicked into where the question "... is due to run.  Run it now?"
    then opens: it comes up under the resting pointer, and where focus follows the pointer the
    window manager would hand it the keys as it is raised there. Every key typed (Space and Return
    among them, either of which would answer the question with its default No) goes on into the
    other program, and the question stays until the user answers it: a click on Yes runs the task."""
    from journeys.reminders import LETTERS, new_skippable_task, typing_elsewhere
    p, frame = first_start(s)
    due = new_skippable_task(s, p, frame, "Call the garage")
    width, height = (int(v) for v in s.screen.split("x")[:2])
    centre = (width // 2, height // 2)  # where a question owned by no window opens
    keys = [k for pair in zip(LETTERS, [("space", " "), ("Return", "\n")] * 13) for k in pair]
    box, other = typing_elsewhere(s, p, "Confirm Task", due_moment(due), keys=keys, procedure=None,
                                  geometry="%dx%d+20+40" % (width - 60, height - 100), at=centre)
    seen = s.with_x_geometry(box)
    check(seen["vx"] <= centre[0] < seen["vx"] + seen["vw"] and seen["vy"] <= centre[1] < seen["vy"] + seen["vh"],
          "the question opened under the resting pointer %s: %s" % (centre, seen))
    check([w for w in p.windows(title="Confirm Task")
           if w["title"] == "Confirm Task"], "the question waits for its answer")
    click_box_button(s, box, "Yes")
    p.window(procedure=REMINDER, title="Call the garage", timeout=20)
    check(not [w for w in p.windows(title="Confirm Task")
               if w["title"] == "Confirm Task"], "the question closed on Yes")


def confirm_while_typing_in_other_folder(s):
    """Two data folders open, each with its ov98. The first one's task, set to give the option to
    skip it, falls due while the user types into the message of a task form of the second one,
    clicked into where the first one's question then opens: a window of the same program and
    class under the resting pointer. Every key goes on into the second one's form, and the
    question waits for its answer."""
    from journeys.data_folders import NEW_DATA, answer_box
    from journeys.reminders import BOX_KEYS, LETTERS, new_skippable_task, work_across
    from journeys.tasks import FORM, choose_tab
    a, _ = first_start(s)
    second = os.path.realpath(os.path.join(s.tmp, "second"))
    os.makedirs(second)
    b = s.start("ov98", "PATH=" + second)
    answer_box(s, b, NEW_DATA, "Yes", second)
    b.window(procedure=FRAME, timeout=20)
    due = new_skippable_task(s, a, a.window(procedure=FRAME, shot=False), "Call the garage")
    menu(s, b, b.window(procedure=FRAME, timeout=20), "File", "New", "Task...")
    f = choose_tab(s, b, "?Tab:Message")
    width, height = (int(v) for v in s.screen.split("x")[:2])
    centre = (width // 2, height // 2)  # where a question owned by no window opens
    text = control(f, "?SCH:Message")
    s.drag_window(f, centre[0] - (text["x"] + text["w"] // 2), centre[1] - (text["y"] + text["h"] // 2))

    def message_box_under_centre():
        t = control(b.window(procedure=FORM, shot=False), "?SCH:Message")
        return t["x"] <= centre[0] < t["x"] + t["w"] and t["y"] <= centre[1] < t["y"] + t["h"]
    wait_for(message_box_under_centre, 5, what="the second form's message under the middle of the screen")
    keys = LETTERS + BOX_KEYS
    sent = []

    def click_and_type():
        key, char = keys[len(sent) % len(keys)]
        if not sent:
            s.click(*centre)
        s.key(key)
        sent.append(char)
    box = work_across(s, a, "Confirm Task", due_moment(due), click_and_type, "the second folder's task form",
                      procedure=None)
    seen = s.with_x_geometry(box)
    check(seen["vx"] <= centre[0] < seen["vx"] + seen["vw"] and seen["vy"] <= centre[1] < seen["vy"] + seen["vh"],
          "the question opened under the resting pointer %s: %s" % (centre, seen))

    def typed():
        return control(b.window(procedure=FORM, shot=False), "?SCH:Message")["text"]
    wait_for(lambda: len(typed()) >= len(sent), 5, what="the typed keys to arrive in the second folder's form")
    check(typed() == "".join(sent), "every key typed into the second folder's form arrived there: typed %r, "
          "arrived %r" % ("".join(sent), typed()))
    check([w for w in a.windows(title="Confirm Task")
           if w["title"] == "Confirm Task"], "the first folder's question waits for its answer")
    click_box_button(s, box, "Yes")
    a.window(procedure=REMINDER, title="Call the garage", timeout=20)
