"""Export and import through File > Export/Import while ov98 runs, after a file dialog was opened
and closed on the data folder: ov98 keeps working and sees the imported records."""

import os
import sys
import time

from harness import Failure, check, control, wait_for
from journeys.common import exit_program, first_start, menu
from journeys.records import add_todo, row_with

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def file_dialog_opened_and_closed(s, p, frame):
    """The task form's program chooser: a file dialog the user opens and cancels."""
    menu(s, p, frame, "File", "New", "Task...")
    form = p.window(procedure="UpdateSchedule")
    tab = control(form, "?Tab:Program")
    s.click(tab["x"] + tab["w"] // 2, tab["y"] + tab["h"] // 2)
    wait_for(lambda: control(p.window(procedure="UpdateSchedule", shot=False), "?ChooseProgram")["visible"], 5,
             what="the Program tab")
    s.click_control(p.window(procedure="UpdateSchedule", shot=False), "?ChooseProgram")
    dialog = p.window(cls="QFileDialog")
    # The user goes to the data folder in it (the dialog lists and probes its files), then cancels.
    s.activate(dialog)
    s.type(s.data)
    s.key("Return")
    time.sleep(1.5)  # the dialog fills its list in the background; nothing to wait on from outside
    dialog = p.window(cls="QFileDialog")
    if p.windows(cls="QListView"):  # the name completer's popup
        s.key("Escape")
        wait_for(lambda: not p.windows(cls="QListView"), 5, what="the popup to close")
    s.click_control(p.window(cls="QFileDialog", shot=False), "Cancel")
    p.gone(title=dialog["title"])
    s.click_control(p.window(procedure="UpdateSchedule", shot=False), "?Cancel")
    p.gone(procedure="UpdateSchedule")


def answer_file_dialog(s, program, path):
    dialog = program.window(cls="QFileDialog", timeout=15)
    s.activate(dialog)
    s.key("ctrl+a")
    s.type(path)
    s.key("Return")


def finish(s, program):
    """Waits for a companion to end, confirming a closing message if it shows one."""
    answered = set()

    def ended_or_asks():
        if not program.running():
            return True
        # Each box is answered once: a second Return would reach the window under it and press
        # its default button.
        try:
            shown = program.windows()
        except Failure:  # ended while it was looked at
            return True
        boxes = [w for w in shown if w["class"] == "QMessageBox" and w["winid"] not in answered]
        if boxes:
            answered.add(boxes[0]["winid"])
            s.shoot_window(boxes[0])
            s.key("Return", window=boxes[0])
        return False
    wait_for(ended_or_asks, 30, interval=0.5, what=program.name + " to finish")


def run(s):
    p, frame = first_start(s)
    add_todo(s, p, frame, "Export me", 2)
    s.click_control(p.window(procedure="BrowseToDoList", shot=False), "?Close")
    file_dialog_opened_and_closed(s, p, frame)

    # Export.
    exported = os.path.join(s.home, "todo.csv")
    menu(s, p, frame, "File", "Export", "To Do...")
    impex = s.attach("ov_impex")
    s.click_control(impex.window(procedure="ExportTodo"), "?OK")
    answer_file_dialog(s, impex, exported)
    finish(s, impex)
    check(os.path.exists(exported), "the export wrote %s" % exported)
    text = open(exported, encoding="utf-8", errors="replace").read()
    check("Export me" in text, "the export holds the to-do: %r" % text[:300])
    for journal in ("RO97.ZEZ-wal", "RO97.ZEZ-shm"):
        check(os.path.exists(os.path.join(s.data, journal)), "%s is still there while ov98 runs" % journal)

    # Import the same lines under another name.
    imported = os.path.join(s.home, "import.csv")
    with open(imported, "w", encoding="utf-8") as f:
        f.write(text.replace("Export me", "Imported from a file"))
    menu(s, p, frame, "File", "Import", "To Do...")
    impex = s.attach("ov_impex")
    answer_file_dialog(s, impex, imported)
    # The window is placed and holds still before its OK is pressed.
    w = impex.window(procedure="ImportTodo", timeout=15)
    s.click_control(w, "?OK")
    finish(s, impex)
    todos = [r["ToDo"] for r in s.records("TODO")]
    check(sorted(todos) == ["Export me", "Imported from a file"], "the to-dos after the import: %s" % todos)

    # ov98 keeps working: its list shows the imported item, and what it adds now reaches the file at once.
    menu(s, p, frame, "View", "To Do List")
    p.window(procedure="BrowseToDoList")
    row_with(p, "BrowseToDoList", "Imported from a file")
    add_todo(s, p, frame, "Added after the import", 4)
    todos = [r["ToDo"] for r in s.records("TODO")]
    check("Added after the import" in todos, "another process sees the to-do added after the import: %s" % todos)
    exit_program(s, p)


def large_import_shows_its_check(s):
    """A large file to import (3,000,000 to-dos, some 100 MB): the progress window comes as soon as
    OK is pressed, while the whole file is still being checked, and says so. Cancel pressed at once
    imports nothing when the check is still going on, or keeps what was stored; the message says
    which, and the to-do file holds just that."""
    p, frame = first_start(s)
    big = os.path.join(s.home, "big.csv")
    with open(big, "w", encoding="utf-8") as f:
        f.write('"TDO:ToDo","TDO:Priority"\r\n')
        f.writelines('"Imported to-do number %d",%d\r\n' % (i, i % 5 + 1) for i in range(3000000))
    menu(s, p, frame, "File", "Import", "To Do...")
    impex = s.attach("ov_impex")
    answer_file_dialog(s, impex, big)
    w = impex.window(procedure="ImportTodo", timeout=15)
    s.click_control(w, "?OK")

    def first_text():
        shown = [x for x in impex.windows(title="Importing Records") if x["title"] == "Importing Records"]
        return shown and control(shown[0], "?Progress:UserString")["text"]
    text = wait_for(first_text, 30, interval=0.05, what="the progress window with its first text")
    # The window says what it does from the start; on a loaded machine the whole check can be
    # over before the first look at the window gets its answer (the look waits for the window's
    # turn between two slices of the check).
    check(text in ("Checking the file", "Storing the records"),
          "the progress window shows while the file is checked: %r" % text)
    if text != "Checking the file":
        print("the check was over before the first look at the progress window")
    progress = [x for x in impex.windows(title="Importing Records") if x["title"] == "Importing Records"][0]
    wait_for(lambda: s.is_viewable(progress["winid"]), 5, interval=0.05, what="the progress window mapped")
    progress = [x for x in impex.windows(title="Importing Records") if x["title"] == "Importing Records"][0]
    s.shoot_window(progress)
    cancel = control(progress, "?Progress:Cancel")
    s.click(cancel["x"] + cancel["w"] // 2, cancel["y"] + cancel["h"] // 2)
    box = wait_for(lambda: impex.windows(cls="QMessageBox"), 30, what="the answer to Cancel")[0]
    said = " ".join(c.get("text", "") for c in box["controls"])
    finish(s, impex)
    stored = len(s.records("TODO"))
    if "nothing was imported" in said:
        check(stored == 0, "Cancel during the check imports nothing: %d records" % stored)
    else:
        check(("%d records imported into Todo" % stored) in said and "Cancelled:" in said,
              "Cancel while storing keeps what was stored and says how much (%d records): %r" % (stored, said))
    exit_program(s, p)


def said(box):
    return " ".join(c.get("text", "") for c in box.get("controls", []))


def answer_box(s, program, what):
    """The next message box the program shows: its text, once it is answered with Return."""
    wait_for(lambda: program.windows(cls="QMessageBox"), 30, what=what)
    box = program.window(cls="QMessageBox")  # mapped and holding still, so the click lands
    text = said(box)
    s.click_control(box, "OK")
    wait_for(lambda: not program.shows(box["winid"]), 10,
             what="the box to close")
    return text


def spreadsheet_files(s):
    """CSV files as other programs write them (impex/tests/spreadsheet_csv.py: python's csv module,
    with a byte order mark, in UTF-16, LF line ends, an empty line in the middle, rows really short,
    notes longer than their field (their rows left out whole), and files in the form a spreadsheet saves them), each imported into the to-do list by ov_impex
    started alone on the data folder, as its user does: file dialog, assignment window, OK. The records stored are those
    python's csv module reads from the file, rows with empty last cells included; the closing
    message says how many lines were short, how many rows were left out for a value longer than its
    field (and which first), and where an empty line ended the reading. A file
    separated by semicolons or tabs shows why its values sit in one column."""
    sys.path.insert(0, os.path.join(REPO, "impex", "tests"))
    import spreadsheet_csv

    p, frame = first_start(s)
    exit_program(s, p)
    for name, data in spreadsheet_csv.cases():
        short, stop, left, hint, records, (left_out, first_left_out) = spreadsheet_csv.expected(data)
        path = os.path.join(s.home, name + ".csv")
        with open(path, "wb") as f:
            f.write(data)
        before = s.records("TODO")
        impex = s.start("ov_impex", "I", "TODO", cwd=s.data)
        answer_file_dialog(s, impex, path)
        w = impex.window(procedure="ImportTodo", timeout=15)
        if hint:
            shown = control(w, "?SeparatorHint")
            check(shown["visible"] and ("semicolons" in shown["text"] or "tabs" in shown["text"]) and
                  "Field_1" in shown["text"] and
                  shown.get("fits", True), "%s: the window says why the values sit in one column: %s" % (name, shown))
            s.click_control(w, "?OK")
            text = answer_box(s, impex, "the answer to OK with nothing assigned")
            check("You must select one or more fields to import." in text, "%s: %r" % (name, text))
            s.click_control(impex.window(procedure="ImportTodo", shot=False), "?Cancel")
            check(impex.wait_exit(15) == 0, "%s: ov_impex ends after Cancel" % name)
            check(len(s.records("TODO")) == len(before), "%s: Cancel imported nothing" % name)
            continue
        check(not [c for c in w["controls"] if c.get("name") == "?SeparatorHint"],
              "%s: no word on separators for a file separated by commas" % name)
        s.click_control(w, "?OK")
        text = answer_box(s, impex, "the closing message")
        check(("Process Completed" in text and "%d records imported into Todo." % len(records)) in text,
              "%s: the import says what it stored: %r" % (name, text))
        if short:
            counted = ("1 line holds fewer fields than the first line: the fields missing from it were left empty."
                       if short == 1 else
                       "%d lines hold fewer fields than the first line: the fields missing from them were left empty."
                       % short)
            check(counted in text, "%s: the short lines are counted: %r" % (name, text))
        else:
            check("fewer fields" not in text, "%s: no line is short: %r" % (name, text))
        if left_out:
            counted = ("1 row was left out: a value was longer than its field: %s." % first_left_out if left_out == 1
                       else "%d rows were left out: a value in each was longer than its field, the first at %s."
                       % (left_out, first_left_out))
            check(counted in text, "%s: the rows left out are counted: %r" % (name, text))
        else:
            check("left out" not in text, "%s: no row is left out: %r" % (name, text))
        if stop and left:
            check("Reading stopped at line %d, which is empty: the %d lines after it were not imported." % (stop, left)
                  in text, "%s: where the reading stopped: %r" % (name, text))
        check(impex.wait_exit(15) == 0, "%s: ov_impex ends after the import" % name)
        stored = s.records("TODO")[len(before):]
        got = [{name: str(r[name.split(":")[1]]) for name in want} for r, want in zip(stored, records)]
        check(len(stored) == len(records) and got == records,
              "%s: the records are those python reads from the file:\n%s\n%s" % (name, stored, records))


def dates_across_locales(s):
    """A German desktop (de_DE.UTF-8): to-dos with ISO dates imported through File > Import, the
    list exported through File > Export (dates as the locale's short date, "31.12.2026"), and that
    export imported by ov_impex on machines set to C and to en_GB: every copy holds the same dates
    and times, and no date is reported unread. The import's file dialog opens where the export
    went, and the picture dialog offers an ISO date. A file written day first ("31/12/2026")
    imported under C asks how to read it, offering day/month/year, and stores 31 December. The list exported
    under C (month first, four-digit years) and imported under de_DE asks how to read its date
    column before storing anything: Cancel stores nothing, Month/Day/Year every date as written."""
    import csv
    import datetime
    from journeys.records import day_number

    s.env["LANG"] = "de_DE.UTF-8"
    todos = [("New year's eve", datetime.date(2026, 12, 31), (17, 30)),
             ("First of February", datetime.date(2027, 2, 1), None),
             ("Fourth of March", datetime.date(2027, 3, 4), (9, 5))]
    source = os.path.join(s.home, "dates.csv")
    with open(source, "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f)
        w.writerow(["TDO:ToDo", "TDO:CompletionDate", "TDO:CompletionTime"])
        for name, day, time in todos:
            w.writerow([name, day.isoformat(), "%02d:%02d" % time if time else ""])
    want = {name: (day_number(day), time[0] * 360000 + time[1] * 6000 + 1 if time else 0) for name, day, time in todos}

    def dates_kept(copies):
        stored = s.records("TODO")
        check(len(stored) == 3 * copies, "%d to-dos after %d imports: %s" % (len(stored), copies, stored))
        got = [(r["ToDo"], int(r["CompletionDate"]), int(r["CompletionTime"])) for r in stored]
        check(all(want[name] == (date, time) for name, date, time in got),
              "every copy holds its dates and times: %s, want %s" % (got, want))

    def imported(impex, path, records, attached=False):
        answer_file_dialog(s, impex, path)
        s.click_control(impex.window(procedure="ImportTodo", timeout=15), "?OK")
        text = answer_box(s, impex, "the closing message")
        said = "1 record imported into Todo." if records == 1 else "%d records imported into Todo." % records
        check(said in text, "the import says what it stored: %r" % text)
        if attached:  # ov98's child: its end is seen, not its exit code
            wait_for(lambda: not impex.running(), 15, what="ov_impex to end after the import")
        else:
            check(impex.wait_exit(15) == 0, "ov_impex ends after the import")
        return text

    p, frame = first_start(s)
    menu(s, p, frame, "File", "Import", "To Do...")
    text = imported(s.attach("ov_impex"), source, 3, attached=True)
    check("could not be read" not in text, "ISO dates read under de_DE: %r" % text)
    dates_kept(1)

    exports = os.path.join(s.home, "exports")
    os.makedirs(exports)
    exported = os.path.join(exports, "todo.csv")
    menu(s, p, frame, "File", "Export", "To Do...")
    impex = s.attach("ov_impex")
    window = impex.window(procedure="ExportTodo")
    s.click_control(window, "?Picture")
    ask = impex.window(cls="QInputDialog", timeout=15)
    offered = [item for c in ask["controls"] for item in c.get("items", [])]
    check(any(item.startswith("@d10-") and "2026-12-31" in item for item in offered),
          "the picture dialog offers an ISO date: %s" % offered)
    s.key("Escape", window=ask)
    impex.gone(title=ask["title"])
    s.click_control(impex.window(procedure="ExportTodo", shot=False), "?OK")
    answer_file_dialog(s, impex, exported)
    finish(s, impex)
    text = open(exported, encoding="utf-8").read()
    check('"31.12.2026","17:30"' in text and '"01.02.2027",""' in text,
          "the export holds the short dates of de_DE with four-digit years: %r" % text)
    exit_program(s, p)

    for copies, lang in ((2, "C.UTF-8"), (3, "en_GB.UTF-8")):
        impex = s.start("ov_impex", "I", "TODO", cwd=s.data, env={"LANG": lang})
        dialog = impex.window(cls="QFileDialog", timeout=15)
        folder = control(dialog, "lookInCombo")["text"]
        check(os.path.realpath(folder) == os.path.realpath(exports),
              "the import's file dialog opens where the export went: %r" % folder)
        text = imported(impex, exported, 3)
        check("could not be read" not in text, "under %s every date of the de_DE export is read: %r" % (lang, text))
        dates_kept(copies)

    day_first = os.path.join(s.home, "day_first.csv")
    with open(day_first, "w", encoding="utf-8", newline="") as f:
        csv.writer(f).writerows([["TDO:ToDo", "TDO:CompletionDate"], ["Written day first", "31/12/2026"]])
    # Read under C (month first), the file's own date proves day first: the import asks, offering
    # day/month/year, and Return takes it.
    impex = s.start("ov_impex", "I", "TODO", cwd=s.data, env={"LANG": "C.UTF-8"})
    answer_file_dialog(s, impex, day_first)
    s.click_control(impex.window(procedure="ImportTodo", timeout=15), "?OK")
    wait_for(lambda: impex.windows(cls="QMessageBox"), 30, what="the question")
    box = impex.window(cls="QMessageBox")
    asked = said(box)
    check("31/12/2026" in asked and "The file's own dates show day/month/year." in asked,
          "the import asks how to read the day-first date: %r" % asked)
    s.key("Return", window=box)
    text = answer_box(s, impex, "the closing message")
    check(impex.wait_exit(15) == 0, "ov_impex ends after the import")
    check("1 record imported into Todo." in text and "could not be read" not in text,
          "the date is read day first: %r" % text)
    stored = [r for r in s.records("TODO") if r["ToDo"] == "Written day first"]
    check(len(stored) == 1 and int(stored[0]["CompletionDate"]) == day_number(datetime.date(2026, 12, 31)),
          "stored as 31 December 2026: %s" % stored)

    # The list exported under C (month first, "12/31/2026") and imported under de_DE (day first):
    # before anything is stored the import asks how to read the column, offering month/day/year,
    # which 12/31/2026 proves. Cancel stores nothing; Month/Day/Year stores every date as written.
    month_first = os.path.join(exports, "todo_c.csv")
    impex = s.start("ov_impex", "E", "TODO", cwd=s.data, env={"LANG": "C.UTF-8"})
    s.click_control(impex.window(procedure="ExportTodo", timeout=15), "?OK")
    answer_file_dialog(s, impex, month_first)
    finish(s, impex)
    text = open(month_first, encoding="utf-8").read()
    check('"12/31/2026","17:30"' in text and '"02/01/2027",""' in text,
          "the export under C writes month first with four-digit years: %r" % text)
    before = s.records("TODO")
    for answer in ("Cancel", "the order offered"):
        impex = s.start("ov_impex", "I", "TODO", cwd=s.data, env={"LANG": "de_DE.UTF-8"})
        answer_file_dialog(s, impex, month_first)
        s.click_control(impex.window(procedure="ImportTodo", timeout=15), "?OK")
        wait_for(lambda: impex.windows(cls="QMessageBox"), 30, what="the question")
        box = impex.window(cls="QMessageBox")
        asked = said(box)
        check("(TDO:CompletionDate) holds dates" in asked and "12/31/2026" in asked and
              "The file's own dates show month/day/year." in asked,
              "the import asks how to read the dates, naming the column and its proof: %r" % asked)
        check(len(s.records("TODO")) == len(before), "nothing is stored while the import asks")
        if answer == "Cancel":
            s.click_control(box, answer)
        else:  # Return takes the order offered: month/day/year
            s.key("Return", window=box)
        text = answer_box(s, impex, "the closing message")
        check(impex.wait_exit(15) == 0, "ov_impex ends after the import")
        if answer == "Cancel":
            check("nothing was imported" in text, "Cancel says nothing was imported: %r" % text)
            check(len(s.records("TODO")) == len(before), "Cancel stored nothing")
        else:
            check("%d records imported into Todo." % len(before) in text and "could not be read" not in text,
                  "every record and date imported: %r" % text)
            stored = s.records("TODO")[len(before):]
            got = sorted((r["ToDo"], int(r["CompletionDate"])) for r in stored)
            wanted = sorted((r["ToDo"], int(r["CompletionDate"])) for r in before)
            check(got == wanted, "the dates read month first as written: %s, want %s" % (got, wanted))


def file_name_typed_whole(s):
    """With ov98's To Do list open where the user worked, the pointer left over it, the user
    exports the list and types the file's name into ov_impex's file dialog key by key: the name's
    first letters match files in the folder (the dialog's list of matching names comes) and the
    next ones match none (the list goes). Every key goes into the dialog: Return takes the whole
    name and the export writes that file; ov98's list gets none of them (no to-do form opens, no
    to-do is added)."""
    p, frame = first_start(s)
    todos = add_todo(s, p, frame, "Export me", 2)
    folder = os.path.join(s.home, "exports")
    os.makedirs(folder)
    for name in ("todo-old.csv", "todo-older.csv"):
        with open(os.path.join(folder, name), "w") as f:
            f.write("")
    menu(s, p, frame, "File", "Export", "To Do...")
    impex = s.attach("ov_impex")
    s.click_control(impex.window(procedure="ExportTodo"), "?OK")
    dialog = impex.window(cls="QFileDialog", timeout=15)
    s.activate(dialog)
    s.key("ctrl+a")
    s.type(folder + "/")
    time.sleep(1)  # the dialog reads the folder in the background; nothing to wait on from outside
    # The pointer over the To Do list, beside the dialog, as a user leaves it.
    from journeys.reminders import visible_point
    at = visible_point(s, p.window(procedure="BrowseToDoList", shot=False))
    check(at, "the To Do list shows somewhere beside the dialog")
    s.x(s.move_argv(*at), check_rc=True)
    s.activate(impex.window(cls="QFileDialog", shot=False))
    name = "todo-newest export.csv"
    s.type(name)
    s.key("Return")
    finish(s, impex)
    exported = os.path.join(folder, name)
    check(os.path.exists(exported), "the export wrote the whole name typed: %s holds %s" %
          (folder, sorted(os.listdir(folder))))
    check(not [w for w in p.windows(procedure="UpdateTodo")
               if w["procedure"] == "UpdateTodo"], "no to-do form opened in ov98: %s" %
          p.describe())
    stored = [r["ToDo"] for r in s.records("TODO")]
    check(stored == ["Export me"], "ov98's list took none of the keys: to-dos %s" % stored)
    check(todos, "the To Do list was open")
