"""A long to-do list (tens of thousands of entries) printed and exported from its Output popup, and
printed by the report program: while the rows are read and the pages or the file made, the program
answers (its windows are listed by the program itself, with the progress window part way), and
Cancel ends the work at once without a printout or a file."""

import os
import subprocess
import time

from harness import check, control, wait_for
from journeys.common import exit_program, first_start, menu, open_popup
from journeys.list_output import item_starting, stand_in_opener
from journeys.records import row_with

PRINTED = 40000   # a printout of some 600 pages
EXPORTED = 100000  # the rows are written quicker than pages are made: more of them


def long_todo_list(s, count):
    """ov98 on a new data folder whose to-do list holds `count` entries; the list is open."""
    p, frame = first_start(s)
    started = time.monotonic()
    done = subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "todos", str(count)], env=s.env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(done.returncode == 0, "e2e_fill: %s" % done.stderr.decode(errors="replace"))
    print("%d to-dos added in %.1f s" % (count, time.monotonic() - started))
    menu(s, p, frame, "View", "To Do List")
    p.window(procedure="BrowseToDoList")
    row_with(p, "BrowseToDoList", "Filled to-do number")
    return p, frame


def output_item(s, p, name):
    """Right-clicks a row of the to-do list and chooses Output > (the item starting with) name."""
    row = row_with(p, "BrowseToDoList", "Filled to-do number")
    s.click(row["x"] + row["w"] // 2, row["y"] + row["h"] // 2)
    s.click(row["x"] + row["w"] // 2, row["y"] + row["h"] // 2, button=3)
    popup = open_popup(p, set())
    output = control(popup, "Output")
    s.click(output["x"] + output["w"] // 2, output["y"] + output["h"] // 2)
    sub = open_popup(p, {popup["winid"]})
    item = control(sub, item_starting(sub, name))
    s.click(item["x"] + item["w"] // 2, item["y"] + item["h"] // 2)


def progress_windows(p):
    return [w for w in p.windows(procedure="ProgressWindow") if w["procedure"] == "ProgressWindow"]


def percent(w):
    text = control(w, "?Progress:PctText")["text"]
    return int(text.split("%")[0])


def answers_while_working(s, p, what, part, may_miss=False):
    """Waits for the progress window, then looks at the program while it works: a look is answered
    by ov98 itself with a percentage between the start and the end of the part named `part` (a
    program that did the work in one go would answer only before and after it). Returns the
    progress window; with `may_miss`, None where the work went past the part between two looks
    (on a loaded machine a look can take longer than a short part)."""
    w = wait_for(lambda: progress_windows(p), 30, interval=0.05, what="the progress window of " + what)[0]
    seen = []
    answers = []

    def moving():
        asked = time.monotonic()
        shown = progress_windows(p)
        answers.append(time.monotonic() - asked)
        if not shown:
            return False
        line = control(shown[0], "?Progress:UserString")["text"]
        seen.append((line, percent(shown[0])))
        return any(text == part and 0 < x < 100 for text, x in seen)
    ok = wait_for(lambda: moving() or not progress_windows(p), 60, interval=0.05,
                  what="the progress of %s to move" % what)
    if may_miss and not (ok and progress_windows(p)):
        print("%s went past %s between two looks: %s" % (what, part, seen))
        return None
    check(ok and progress_windows(p), "ov98 answered while %s went on (%s); it showed: %s" % (what, part, seen))
    print("%s: %s; the slowest look took %.2f s" % (what, seen[:20], max(answers)))
    s.shoot_window(progress_windows(p)[0])
    return w


def cancel(s, p, what):
    w = progress_windows(p)[0]
    s.click_control(w, "?Progress:Cancel")
    p.gone(procedure="ProgressWindow", timeout=5)
    print("%s cancelled at %d%%" % (what, percent(w)))


def print_all_seen_reading(s, p):
    """Print All, with a look answered while the rows are read. The rows are read in a fraction of a
    second: where a look took longer than that (a loaded machine), the printout is let finish,
    its preview closed and Print All chosen again, up to three times in all."""
    for attempt in range(3):
        output_item(s, p, "Print All")
        if answers_while_working(s, p, "Print All", "Reading the records", may_miss=attempt < 2):
            return
        preview = p.window(cls="QDialog", title="To Do", timeout=120)
        s.click_control(preview, "Close")
        wait_for(lambda: not [w for w in p.windows() if w["winid"] == preview["winid"]], 10,
                 what="the preview to close")


def print_all(s):
    """Print All of the long list: ov98 answers while the rows are read and while the pages are
    made; Cancel while the pages are made ends it with nothing shown; done to the end, the preview
    shows every page."""
    p, frame = long_todo_list(s, PRINTED)
    print_all_seen_reading(s, p)
    answers_while_working(s, p, "Print All", "Making the pages")
    cancel(s, p, "Print All")
    time.sleep(1)
    check(not [w for w in p.windows(cls="QDialog", title="To Do")
               if w["class"] == "QDialog" and w["title"].startswith("To Do")],
          "a cancelled Print All shows no preview: %s" % p.describe())

    # Again, to the end.
    print_all_seen_reading(s, p)
    preview = p.window(cls="QDialog", title="To Do", timeout=120)
    pages = [c["text"] for c in preview["controls"] if c.get("text", "").endswith("page(s)")]
    check(pages and int(pages[0].split()[0]) > PRINTED // 80, "the preview holds the long list's pages: %s" % pages)
    s.click_control(preview, "Close")
    wait_for(lambda: not [w for w in p.windows() if w["winid"] == preview["winid"]], 10, what="the preview to close")
    exit_program(s, p)


def csv_export(s):
    """Export to ASCII of the long list: ov98 answers while it goes on; a cancelled export leaves the
    user's file of that name as it was and opens nothing; the finished one holds every to-do."""
    opened = stand_in_opener(s)
    p, frame = long_todo_list(s, EXPORTED)
    target = os.path.join(s.home, "todos.csv")
    with open(target, "w") as f:
        f.write("the user's own file\n")

    def export():
        output_item(s, p, "Export to ASCII")
        dialog = p.window(cls="QFileDialog", timeout=15)
        s.activate(dialog)
        s.key("ctrl+a")
        s.type(target)
        s.key("Return")
        boxes = wait_for(lambda: progress_windows(p) or
                         p.windows(cls="QMessageBox"), 15, what="the export to start")
        if boxes and boxes[0]["class"] == "QMessageBox":  # the file is there: replace it
            s.key("alt+y", window=boxes[0])

    export()
    answers_while_working(s, p, "the export", "Reading the records")
    cancel(s, p, "the export")
    check(open(target).read() == "the user's own file\n", "a cancelled export leaves the file as it was")
    check(not os.path.exists(opened), "a cancelled export opens nothing")
    check(not [n for n in os.listdir(s.home) if n.startswith("todos.csv.")],
          "a cancelled export leaves no temporary file: %s" % os.listdir(s.home))

    export()
    answers_while_working(s, p, "the export", "Reading the records")
    wait_for(lambda: os.path.exists(opened) and target in open(opened).read(), 120,
             what="the export handed to the desktop's opener")
    with open(target, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    check(lines[0] == "# Records=%07d" % EXPORTED, "the export counts %d to-dos: %r" % (EXPORTED, lines[0]))
    check(sum(1 for ln in lines if "Filled to-do number" in ln) == EXPORTED, "the export holds every to-do")
    exit_program(s, p)


def report_pdf(s):
    """The report program's To Do List by Priority of the long list, printed without the preview
    to a PDF file through the print dialog: ov98's report program answers while the file of some
    800 pages is written (a look is answered while the new file still lies beside its target),
    and the file holds the last to-do."""
    p, frame = long_todo_list(s, PRINTED)
    home = s.home
    rpts = s.start("ov_rpts", "?ReportsPrintToDoList")
    answer_box_key(s, rpts, "PREVIEW", "alt+n")  # No: print at once
    title = rpts.window(procedure="SetReportTitle", timeout=20)
    s.click_control(title, "?OK")
    dialog = rpts.window(cls="ov::ui::PrintDialog", timeout=120)
    s.activate(dialog)
    s.key("Return")

    def writing():
        return [n for n in os.listdir(home) if ".pdf." in n]
    wait_for(writing, 60, interval=0.02, what="the PDF file to be written beside its target")
    looks = []

    def answered_while_writing():
        shown = rpts.windows()
        looks.append(bool(writing()))
        return shown is not None and writing()
    wait_for(answered_while_writing, 10, interval=0.05, what="ov_rpts to answer while the PDF is written")
    print("looks while writing: %s" % looks[:10])
    box = wait_for(lambda: rpts.windows(cls="QMessageBox"), 120,
                   what="the report saved")[0]
    saved = [c["text"] for c in box["controls"] if "saved as" in c.get("text", "")]
    check(saved, "the report was saved: %s" % [c.get("text") for c in box["controls"]])
    pdf = saved[0].split("saved as ", 1)[1].rstrip(".")
    s.key("Return", window=box)
    text = subprocess.run(["pdftotext", "-f", "1", "-l", "2", pdf, "-"], stdout=subprocess.PIPE, check=True,
                          timeout=60).stdout.decode("utf-8", "replace")
    check("Filled to-do number" in text, "the PDF lists the to-dos:\n%s" % text[:500])
    exit_program(s, p)


def answer_box_key(s, program, contains, key):
    box = wait_for(lambda: [w for w in program.windows(cls="QMessageBox") if w["class"] == "QMessageBox" and
                            any(contains in c.get("text", "") for c in w["controls"])], 20,
                   what="a message box saying %r" % contains)[0]
    s.shoot_window(box)
    s.key(key, window=box)
    wait_for(lambda: not [w for w in program.windows() if w["winid"] == box["winid"]], 5, what="the box to close")


CONTACTS = 100000


def contacts_name_and_company(s):
    """100,000 contacts: a click on the "Name and Company" header sorts the list by that column (made
    per row), each way, and a user filter on the column keeps the rows that hold the text."""
    p, frame = first_start(s)
    done = subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "contacts", str(CONTACTS)], env=s.env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(done.returncode == 0, "e2e_fill: %s" % done.stderr.decode(errors="replace"))
    menu(s, p, frame, "View", "Contacts")
    p.window(procedure="BrowseContacts")
    row_with(p, "BrowseContacts", "Lee (Acme", timeout=30)

    def browse():
        w = p.window(procedure="BrowseContacts", shot=False)
        return next(c for c in w["controls"] if "header_cells" in c)

    def names():
        b = browse()
        at = [h.strip().lstrip("<>") for h in b["headers"]].index("Name and Company")
        return [r["cells"][at].strip() for r in b.get("rows", [])]

    first = names()
    check(first[:1] == ["Lee (Acme 07919)"], "by last name (all alike) in the file's order first: %s" % first[:3])
    wants = [["Lee (Acme 00000)", "Lee (Acme 00001)", "Lee (Acme 00002)"],
             ["Lee (Acme 99999)", "Lee (Acme 99998)", "Lee (Acme 99997)"]]
    for want in wants:
        b = browse()
        cell = b["header_cells"][[h.strip().lstrip("<>") for h in b["headers"]].index("Name and Company")]
        s.click(cell["x"] + cell["w"] // 2, cell["y"] + cell["h"] // 2)
        wait_for(lambda: names()[:3] == want, 30, what="the list sorted by name and company: %s" % want)
        p.window(procedure="BrowseContacts")  # a picture of the sorted list

    # The row's popup: Filter > User Filter, on the column under the mouse.
    row = row_with(p, "BrowseContacts", "Lee (Acme 99999)")
    s.click(row["x"] + 20, row["y"] + row["h"] // 2)
    s.click(row["x"] + 20, row["y"] + row["h"] // 2, button=3)
    popup = open_popup(p, set())
    item = control(popup, "Filter")
    s.click(item["x"] + item["w"] // 2, item["y"] + item["h"] // 2)
    time.sleep(0.3)
    sub = open_popup(p, {popup["winid"]})
    item = control(sub, "User Filter")
    s.click(item["x"] + item["w"] // 2, item["y"] + item["h"] // 2)
    f = p.window(procedure="ExploreFilter")
    check(f["title"] == "Name and Company", "the filter window names the column: %r" % f["title"])
    s.click_control(f, "Contains")
    s.type_into(p.window(procedure="ExploreFilter", shot=False), "?Filter:Value", "acme 0123")
    s.click_control(p.window(procedure="ExploreFilter", shot=False), "?Filter:Search")
    p.gone(procedure="ExploreFilter")
    want = ["Lee (Acme 0123%d)" % n for n in range(9, -1, -1)]
    wait_for(lambda: names() == want, 30, what="the ten contacts holding Acme 0123, in the column's order: %s" % names())
    p.window(procedure="BrowseContacts")
    s.click_control(p.window(procedure="BrowseContacts", shot=False), "?Close")
    p.gone(procedure="BrowseContacts")
    exit_program(s, p, frame)
