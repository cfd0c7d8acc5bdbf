"""The data file replaced while ov98 runs, by a copy restored by hand (renamed over it, or written
over it in place as `cp` does): ov98 says so, a to-do typed meanwhile is not reported as saved and
stays in its form, the file now there is left as it was, and the next start opens it."""

import os
import shutil

from harness import Failure, check, control, wait_for
from journeys.common import exit_program, first_start, menu, start_again, wait_records_file
from journeys.records import add_todo, row_with
from journeys.reminders import click_box_button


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


def swap(s, put_in_place, cause, readable_meanwhile):
    p, frame = first_start(s)
    wait_records_file(s)
    add_todo(s, p, frame, "In the copy", 2)
    exit_program(s, p, frame)
    # The user's copy, restored over the data file later while ov98 runs.
    data = os.path.join(s.data, "RO97.ZEZ")
    copy = os.path.join(s.data, "restored.tmp")
    shutil.copyfile(data, copy)

    p, frame = start_again(s)
    todos = add_todo(s, p, frame, "Not in the copy", 1)
    s.click_control(todos, "?Insert")
    form = p.window(procedure="UpdateTodo")
    s.type_into(form, "?TDO:ToDo", "Typed after the swap")
    put_in_place(copy, data)

    box = p.window(title="Data file", timeout=10)
    check(data in said(box) and cause in said(box), "the tick's note names the file: %r" % said(box))
    # The note comes over the form without taking the keys typed there: the user clicks its OK.
    check(p.window(procedure="UpdateTodo", shot=False)["active"], "the form keeps the keys while the note shows")
    click_box_button(s, box, "OK")
    p.gone(title="Data file")

    s.click_control(p.window(procedure="UpdateTodo", shot=False), "?OK")
    box = wait_for(lambda: [w for w in p.windows() if w["modal"] and w["procedure"] != "UpdateTodo"], 10,
                   what="a message about the failed save")[-1]
    box = p.window(title=box["title"])
    check(cause in said(box), "the failed save says why: %r" % said(box))
    s.key("Return")
    form = p.window(procedure="UpdateTodo")
    check(control(form, "?TDO:ToDo")["text"].strip() == "Typed after the swap", "the form keeps what was typed")
    restored_copy_read(s, readable_meanwhile)
    # The user gives up the item and quits, as the note asks.
    s.click_control(form, "?Cancel")
    p.gone(procedure="UpdateTodo")
    s.click_control(p.window(procedure="BrowseToDoList", shot=False), "?Close")
    p.gone(procedure="BrowseToDoList")
    exit_program(s, p)
    check([r["ToDo"].strip() for r in s.records("TODO")] == ["In the copy"], "the restored copy holds what it held")
    p, frame = start_again(s)
    menu(s, p, frame, "View", "To Do List")
    row_with(p, "BrowseToDoList", "In the copy")


def overwritten_during_import(s):
    """A bulk import into the to-do list by ov_impex, and the user's copy of the data file written
    over it in place (as `cp` does) while the import's COMMIT writes its WAL: the import says it
    failed, and why, and stores nothing; the copy is left whole, and ov98 opens it at the next start."""
    from journeys.impex import answer_box, answer_file_dialog

    p, frame = first_start(s)
    wait_records_file(s)
    add_todo(s, p, frame, "In the copy", 2)
    exit_program(s, p, frame)
    data = os.path.join(s.data, "RO97.ZEZ")
    other = os.path.join(s.home, "other-folder")
    os.makedirs(other)
    copy = os.path.join(other, "RO97.ZEZ")
    shutil.copyfile(data, copy)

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
