"""A list's output commands, from the popup of a row of the holidays list: Print All shows the
preview and prints to a PDF file through the print dialog; the exports to HTML and CSV hold the
records; the to-do list's graph window draws its Priority column. And a report of the report program, previewed and
printed to a PDF file."""

import csv
import datetime
import html.parser
import os
import socket
import stat
import subprocess
import threading

from harness import Failure, check, control, read_png, wait_for
from journeys.common import FRAME, exit_program, first_start, menu, open_popup
from journeys.records import add_todo, click_row, row_with

HOLIDAYS = [("Founders Day", datetime.date(2031, 3, 14)), ("Harvest Fair", datetime.date(2031, 9, 2))]


def stand_in_opener(s):
    """An xdg-open on PATH that records the files it is handed (the exports open in the browser)."""
    bin_dir = os.path.join(s.tmp, "desktop-bin")
    os.makedirs(bin_dir, exist_ok=True)
    log = os.path.join(s.tmp, "opened.txt")
    with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % log)
    os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
    s.env["PATH"] = bin_dir + ":" + s.env["PATH"]
    return log


def holidays_list(s, date_format="%m/%d/%Y"):
    """ov98 on a new data folder with the holidays entered (beside the default ones), their dates
    typed in `date_format`; returns the program, its frame and the date texts the list shows for
    the entered holidays."""
    p, frame = first_start(s)
    menu(s, p, frame, "Tools", "Holidays")
    p.window(procedure="BrowseHolidays")
    for name, day in HOLIDAYS:
        s.click_control(p.window(procedure="BrowseHolidays", shot=False), "?Insert")
        form = p.window(procedure="UpdateHolidays", shot=False)
        s.type_into(form, "?HOL:HolidayDate", day.strftime(date_format))
        s.type_into(form, "?HOL:Holiday", name)
        s.key("Tab")
        s.click_control(p.window(procedure="UpdateHolidays", shot=False), "?OK")
        p.gone(procedure="UpdateHolidays")
    shown = {name: row_with(p, "BrowseHolidays", name)["cells"][0].strip() for name, _ in HOLIDAYS}
    return p, frame, shown


def output_command(s, p, *path):
    """Right-clicks the first holiday's row and chooses Output > ... from its popup."""
    row = row_with(p, "BrowseHolidays", HOLIDAYS[0][0])
    click_row(s, row)
    s.click(row["x"] + row["w"] // 2, row["y"] + row["h"] // 2, button=3)
    seen = set()
    for name in path:
        popup = open_popup(p, seen)
        seen.add(popup["winid"])
        item = control(popup, name)
        check(item["visible"] and item["enabled"], "popup item %r is not visible and enabled" % name)
        s.click(item["x"] + item["w"] // 2, item["y"] + item["h"] // 2)


def item_starting(popup, text):
    for c in popup["controls"]:
        if c.get("text", "").replace("&", "").startswith(text):
            return c["text"].replace("&", "")
    raise AssertionError("no popup item starting %r in %s" % (text, [c.get("text") for c in popup["controls"]]))


def answer_box(s, p, contains):
    box = wait_for(lambda: [w for w in p.windows(cls="QMessageBox") if w["class"] == "QMessageBox" and
                            any(contains in c.get("text", "") for c in w["controls"])], 15,
                   what="a message box saying %r" % contains)[0]
    s.shoot_window(box)
    s.key("Return", window=box)
    wait_for(lambda: not [w for w in p.windows() if w["winid"] == box["winid"]], 5, what="the box to close")
    return box


def page_drawn(shot):
    """Whether the top left of a preview's page area holds dark pixels (texts, lines)."""
    width, height, rows = read_png(shot)
    dark = sum(1 for row in rows[height // 10: height // 2]
               for px in row[width // 20: 3 * width // 5] if max(px) < 100)
    return dark > 200


PRINT_DIALOG = "ov::ui::PrintDialog"


def pdf_page_sizes(pdf):
    """The page sizes pdfinfo (poppler) gives for every page of a PDF, e.g. "595.276 x 841.89 pts (A4)"."""
    out = subprocess.run(["pdfinfo", "-f", "1", "-l", "999", pdf], stdout=subprocess.PIPE, check=True,
                         timeout=20).stdout.decode("utf-8", "replace")
    return [ln.split(":", 1)[1].strip() for ln in out.splitlines() if ln.startswith("Page") and "size:" in ln]


def print_all_through_dialog(s, paper, date_format="%m/%d/%Y", dialog_check=None, choose_first_paper=False):
    """Print All: the preview shows the page; its Print goes to the print dialog, which saves the
    printout as a PDF file (the system has no printer) that holds the holidays on `paper` ("A4" or
    "letter", as pdfinfo names it), the paper the dialog offers first unless `choose_first_paper`
    picks the first of its list (A4) instead. `dialog_check(p, dialog)` looks at the dialog before
    it is answered."""
    p, frame, shown = holidays_list(s, date_format)
    output_command(s, p, "Output", "Print All")
    preview = p.window(cls="QDialog", title="Holidays", timeout=15)
    check(control(preview, "1 page(s)"), "the preview counts one page")
    # The page is drawn: the picture of the preview's page area is not one colour.
    shot = s.shoot_window(preview)
    check(page_drawn(shot), "the preview's page shows its texts and lines")
    s.click_control(preview, "Print")
    dialog = p.window(cls=PRINT_DIALOG, timeout=15)
    check([w for w in p.windows() if w["winid"] == preview["winid"]], "the preview stays under its print dialog")
    paper_shown = [c for c in dialog["controls"] if c.get("name") == "Paper"]
    offered = "letter" if choose_first_paper else paper
    check(paper_shown and paper_shown[0].get("text", "").lower() == offered.lower(),
          "the print dialog offers the locale's paper %s: %s" % (offered, paper_shown))
    if dialog_check:
        dialog_check(p, dialog)
    s.activate(dialog)
    if choose_first_paper:
        s.key("alt+r")  # "Pape&r:"
        s.key("Home")
        wait_for(lambda: [c for c in p.window(cls=PRINT_DIALOG, shot=False)["controls"]
                          if c.get("name") == "Paper" and c.get("text") == "A4"], 5, what="A4 chosen in the dialog")
    s.key("Return")
    box = answer_box(s, p, "The printout was saved as ")
    check(not [w for w in p.windows() if w["winid"] == preview["winid"]], "the preview closed once printed")
    saved = [c["text"] for c in box["controls"] if "saved as" in c.get("text", "")][0]
    pdf = saved.split("saved as ", 1)[1].rstrip(".")
    check(os.path.isfile(pdf), "the printout %s exists" % pdf)
    sizes = pdf_page_sizes(pdf)
    check(sizes and all("(%s)" % paper in size for size in sizes), "the printout's pages are %s: %s" % (paper, sizes))
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], stdout=subprocess.PIPE, check=True,
                          timeout=20).stdout.decode("utf-8", "replace")
    for name, _ in HOLIDAYS:
        line = [ln for ln in text.splitlines() if name in ln]
        check(line, "the printout lists %r:\n%s" % (name, text))
        check(shown[name] in line[0], "the printout gives %r the date the list shows, %r: %r" % (name, shown[name], line[0]))
    count = len(s.records("HOLIDAYS"))
    check("%d Records" % count in text, "the printout counts the %d holidays:\n%s" % (count, text))
    exit_program(s, p)


def print_all(s):
    """Print All to a PDF file in the C locale: US Letter pages."""
    print_all_through_dialog(s, "letter")


def in_locale(s, name):
    """The programs run in locale `name` (LANG; the LC_* variables left to it)."""
    out = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, check=True).stdout.decode()
    have = {ln.strip().lower().replace("utf-8", "utf8") for ln in out.splitlines()}
    check(name.lower().replace("utf-8", "utf8") in have, "the locale %s is generated (scripts/setup.sh)" % name)
    s.env["LANG"] = name
    for var in [v for v in s.env if v.startswith("LC_")]:
        del s.env[var]


def print_all_on_chosen_paper(s):
    """Print All in the C locale with A4 chosen in the print dialog: the list is laid out again
    on A4 pages."""
    print_all_through_dialog(s, "A4", choose_first_paper=True)


def print_all_german(s):
    """Print All to a PDF file under de_DE.UTF-8: A4 pages (dates typed as ISO, which every locale reads)."""
    in_locale(s, "de_DE.UTF-8")
    print_all_through_dialog(s, "A4", "%Y-%m-%d")


def print_all_british(s):
    """Print All to a PDF file under en_GB.UTF-8: A4 pages."""
    in_locale(s, "en_GB.UTF-8")
    print_all_through_dialog(s, "A4", "%Y-%m-%d")


class SilentPrintServer:
    """A printing system that takes every connection and never answers (a CUPS server hung)."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.held = []
        self.stop = False
        self.thread = threading.Thread(target=self._hold, daemon=True)
        self.thread.start()

    def _hold(self):
        self.sock.settimeout(0.2)
        while not self.stop:
            try:
                conn, _ = self.sock.accept()
                self.held.append(conn)  # read nothing, say nothing
            except OSError:
                pass

    def close(self):
        self.stop = True
        self.thread.join(5)
        for c in self.held:
            c.close()
        self.sock.close()


def print_all_with_silent_print_server(s):
    """A printing system that never answers (CUPS_SERVER names a server that takes the connection
    and is silent): the print dialog opens at once, the program's other windows go on answering
    meanwhile, the dialog says the printers could not be listed, and the printout still goes to a
    PDF file."""
    server = SilentPrintServer()
    try:
        s.env["CUPS_SERVER"] = "127.0.0.1:%d" % server.port

        def while_listing(p, dialog):
            # The frame answers (a menu opens and closes) while the printing system is being asked.
            state = control(dialog, "PrinterState")["text"]
            frame = p.window(procedure=FRAME, shot=False)
            check(frame, "the frame is listed while the printers are asked for")
            check(server.held or state.startswith("Looking"), "lpstat reached the silent server: %r" % state)
            said = wait_for(lambda: [c["text"] for c in p.window(cls=PRINT_DIALOG, shot=False)["controls"]
                                     if c.get("name") == "PrinterState" and "could not be listed" in c.get("text", "")],
                            30, what="the print dialog to say the printers could not be listed")
            check("did not answer" in said[0], "the dialog says the printing system did not answer: %r" % said[0])

        print_all_through_dialog(s, "letter", dialog_check=while_listing)
    finally:
        server.close()


class _Table(html.parser.HTMLParser):
    """The cells of an HTML file's table rows."""

    def __init__(self):
        super().__init__()
        self.rows, self._row, self._cell = [], None, None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self._row = []
        elif tag in ("td", "th") and self._row is not None:
            self._cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self._cell is not None:
            self._row.append(self._cell.strip())
            self._cell = None
        elif tag == "tr" and self._row is not None:
            self.rows.append(self._row)
            self._row = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data


def export_to(s, p, command, title, path, opened_log):
    output_command(s, p, "Output", command)
    dialog = p.window(cls="QFileDialog", timeout=15)
    check(dialog["title"].startswith(title), "the file dialog asks %r: %r" % (title, dialog["title"]))
    s.activate(dialog)
    s.key("ctrl+a")
    s.type(path)
    s.key("Return")
    p.gone(title=dialog["title"])
    wait_for(lambda: os.path.exists(opened_log) and path in open(opened_log).read(), 15,
             what="the export %s handed to the desktop's opener" % path)


def check_rows(kind, rows, count, shown):
    """An export's rows: one per holiday record, the entered ones with the list's date text."""
    check(len(rows) == count, "the %s export has a row per holiday (%d): %s" % (kind, count, rows))
    for name, date in shown.items():
        found = [r for r in rows if len(r) >= 2 and r[1] == name]
        check(found and found[0][0] == date, "the %s row of %r has the date %r: %s" % (kind, name, date, found))


def sort_by_header(s, p, procedure, header):
    """Clicks the header `header` of the window's list, as a user sorts it, until the screen shows
    its sort mark; returns the header's text as shown (">Description" or "<Description")."""
    def browse():
        return next(c for c in p.window(procedure=procedure, shot=False)["controls"] if "header_cells" in c)

    def shown():
        return next(h.strip() for h in browse()["headers"] if h.strip().lstrip("<>") == header)
    b = browse()
    cell = b["header_cells"][[h.strip().lstrip("<>") for h in b["headers"]].index(header)]
    s.click(cell["x"] + cell["w"] // 2, cell["y"] + cell["h"] // 2)
    return wait_for(lambda: (lambda h: h if h[:1] in ("<", ">") else None)(shown()), 10,
                    what="the %s header to show the sort mark" % header)


def sorted_export(s):
    """The To Do list left sorted by its To Do column, whose header shows the sort mark (">To Do"
    or "<To Do"): its exports to HTML and to ASCII, read by a parser, head that column "To Do",
    without the mark, which belongs to the screen."""
    opened = stand_in_opener(s)
    p, frame = first_start(s)
    for text in ("Water plants", "Buy stamps"):
        add_todo(s, p, frame, text, 2)
    marked = sort_by_header(s, p, "BrowseToDoList", "To Do")
    check(marked in (">To Do", "<To Do"), "the screen shows the sort mark: %r" % marked)
    for command, title, name in (("Export to HTML", "Select HTML Export File", "todo.html"),
                                 ("Export to ASCII", "Select ASCII Export File", "todo.csv")):
        row = row_with(p, "BrowseToDoList", "Water plants")
        click_row(s, row)
        s.click(row["x"] + row["w"] // 2, row["y"] + row["h"] // 2, button=3)
        seen = set()
        for item_name in ("Output", command):
            popup = open_popup(p, seen)
            seen.add(popup["winid"])
            item = control(popup, item_starting(popup, item_name) if item_name == command else item_name)
            s.click(item["x"] + item["w"] // 2, item["y"] + item["h"] // 2)
        dialog = p.window(cls="QFileDialog", timeout=15)
        check(dialog["title"].startswith(title), "the file dialog asks %r: %r" % (title, dialog["title"]))
        path = os.path.join(s.home, name)
        s.activate(dialog)
        s.key("ctrl+a")
        s.type(path)
        s.key("Return")
        p.gone(title=dialog["title"])
        wait_for(lambda: os.path.exists(opened) and path in open(opened).read(), 15,
                 what="the export %s handed to the desktop's opener" % path)
        with open(path, encoding="utf-8", errors="replace", newline="") as f:
            text = f.read()
        if name.endswith(".html"):
            table = _Table()
            table.feed(text)
            head = table.rows[0] if table.rows else []
        else:
            rows = [r for r in csv.reader(text.splitlines()) if r]
            head = [c.strip() for c in rows[1]] if len(rows) > 1 else []
        check("To Do" in head and not [h for h in head if h.startswith(("<", ">"))],
              "the %s export heads its columns without the sort mark: %s" % (name, head))
    exit_program(s, p)


def exports(s):
    """Export to HTML and to ASCII: the files, read by a parser, hold a row per holiday."""
    opened = stand_in_opener(s)
    p, frame, shown = holidays_list(s)
    count = len(s.records("HOLIDAYS"))
    row = row_with(p, "BrowseHolidays", HOLIDAYS[0][0])
    s.click(row["x"] + row["w"] // 2, row["y"] + row["h"] // 2, button=3)
    popup = open_popup(p, set())
    output = control(popup, "Output")
    s.click(output["x"] + output["w"] // 2, output["y"] + output["h"] // 2)
    sub = open_popup(p, {popup["winid"]})
    html_command, csv_command = item_starting(sub, "Export to HTML"), item_starting(sub, "Export to ASCII")
    s.key("Escape")
    s.key("Escape")
    wait_for(lambda: not p.windows(cls="QMenu"), 5, what="the popup to close")

    html_file = os.path.join(s.home, "holidays.html")
    export_to(s, p, html_command, "Select HTML Export File", html_file, opened)
    table = _Table()
    with open(html_file, encoding="utf-8", errors="replace") as f:
        table.feed(f.read())
    check(table.rows and table.rows[0] == ["Date", "Description"], "the HTML table's head: %s" % table.rows[:1])
    check_rows("HTML", table.rows[1:], count, shown)

    csv_file = os.path.join(s.home, "holidays.csv")
    export_to(s, p, csv_command, "Select ASCII Export File", csv_file, opened)
    with open(csv_file, encoding="utf-8", errors="replace", newline="") as f:
        rows = [r for r in csv.reader(f) if r]
    # The file opens with the count of its records.
    check(rows and rows[0] == ["# Records=%07d" % count], "the CSV's first line counts %d records: %s" % (count, rows[:1]))
    rows = rows[1:]
    check(rows and [c.strip() for c in rows[0]] == ["Date", "Description"], "the CSV header: %s" % rows[:1])
    check_rows("CSV", [[c.strip() for c in r] for r in rows[1:]], count, shown)
    exit_program(s, p)


def open_graph(s):
    """ov98 with three to-do items, and Graph on a column of the to-do list that allows one
    (Priority, Category) from a row's popup; returns the program and the graph window."""
    p, frame = first_start(s)
    for text, priority in (("Water the garden", 2), ("File the invoices", 5), ("Call the plumber", 5)):
        add_todo(s, p, frame, text, priority)
    row = row_with(p, "BrowseToDoList", "Water the garden")
    click_row(s, row)
    # The popup's graph is of the column under the mouse: the row is right-clicked from its left
    # edge rightwards until the popup offers a graph.
    item = None
    for x in range(row["x"] + 10, row["x"] + row["w"], 25):
        s.click(x, row["y"] + row["h"] // 2, button=3)
        popup = open_popup(p, set())
        output = control(popup, "Output")
        s.click(output["x"] + output["w"] // 2, output["y"] + output["h"] // 2)
        sub = open_popup(p, {popup["winid"]})
        candidate = control(sub, item_starting(sub, "Graph on"))
        if candidate["enabled"]:
            item = candidate
            break
        s.key("Escape")
        s.key("Escape")
        wait_for(lambda: not p.windows(cls="QMenu"), 5, what="the popup to close")
    check(item is not None, "a column of the to-do list offers Graph on")
    check(item["text"].replace("&", "") in ("Graph on Priority", "Graph on Category"),
          "the graph is of a column that allows one: %r" % item["text"])
    s.click(item["x"] + item["w"] // 2, item["y"] + item["h"] // 2)
    return p, p.window(procedure="ExploreGraph", timeout=15)


def graph(s):
    """Graph on a column of the to-do list that allows one (Priority, Category) opens the graph
    window, and it draws bars."""
    p, w = open_graph(s)
    image = control(w, "?Graph")
    shot = s.shoot("graph", 0, (image["x"], image["y"], image["w"], image["h"]))
    width, height, rows = read_png(shot)
    colours = {px for row in rows[::3] for px in row[::3]}
    check(len(colours) > 3, "the graph draws bars and texts, not a blank area: %d colours" % len(colours))
    check(w["title"].startswith("2 Categories"), "the rows fall into the two priorities: %r" % w["title"])

    # Its Preferences show the sixteen graph colours at once, each with a sample cell in its
    # colour; Down moves the highlighted colour one place down the order.
    s.click_control(w, "?Preferences")
    prefs = p.window(procedure="ExplorePreferences")
    s.shoot_window(prefs)
    rows = control(prefs, "?Preferences:List")["rows"]
    check(len(rows) == 16, "the sixteen colours show at once: %s" % [r["cells"][0] for r in rows])
    unsampled = [r["cells"][0] for r in rows if r["backs"][1] in (None, -1)]
    check(not unsampled, "every colour has its sample: %s lack one" % unsampled)
    check(len({r["backs"][1] for r in rows}) == 16, "the samples show sixteen colours: %s" % [r["backs"][1] for r in rows])
    first, second = rows[0]["cells"][0], rows[1]["cells"][0]
    click_row(s, rows[0])
    s.click_control(p.window(procedure="ExplorePreferences", shot=False), "?Preferences:Down")
    wait_for(lambda: [r["cells"][0] for r in control(p.window(procedure="ExplorePreferences", shot=False),
                                                      "?Preferences:List")["rows"][:2]] == [second, first], 5,
             what="Down to move %r below %r" % (first, second))
    s.click_control(p.window(procedure="ExplorePreferences", shot=False), "?Preferences:OK")
    p.gone(procedure="ExplorePreferences")
    s.click_control(p.window(procedure="ExploreGraph", shot=False), "Close")
    p.gone(procedure="ExploreGraph")
    exit_program(s, p)


def exit_with_graph_open(s):
    """File > Exit while the graph window is open ends the program as it does without it: the
    process ends at once with exit code 0, and the clean-exit mark is written."""
    p, _ = open_graph(s)
    menu(s, p, p.window(procedure="Main", shot=False), "File", "Exit")
    code = p.wait_exit(10)
    check(code == 0, "ov98 ended with exit code %s" % code)
    mark = open(os.path.join(s.data, "MUTEX.TMP")).read()
    check("Normal Exit=True" in mark, "the clean-exit mark is written: %r" % mark)


def report_program_preview(s, paper="letter"):
    """Reports > Categories: the report program asks whether to preview, shows the page in its
    preview and prints it through the print dialog to a PDF file on the locale's `paper` that
    lists the task categories."""
    p, frame = first_start(s)
    menu(s, p, frame, "Tools", "Task Categories")
    for name in ("Garden", "Invoices"):
        s.click_control(p.window(procedure="BrowseTaskCategories", shot=False), "?Insert")
        form = p.window(procedure="UpdateCategories", shot=False)
        s.type_into(form, "?CAT:Category", name)
        s.key("Tab")
        s.click_control(p.window(procedure="UpdateCategories", shot=False), "?OK")
        p.gone(procedure="UpdateCategories")
    s.click_control(p.window(procedure="BrowseTaskCategories", shot=False), "?Close")
    categories = sorted(r["Category"] for r in s.records("CATEGORIES"))
    check("Garden" in categories and "Invoices" in categories, "the categories were added: %s" % categories)
    menu(s, p, frame, "Reports", "Categories")
    rpts = s.attach("ov_rpts", timeout=20)
    answer_box(s, rpts, "PREVIEW")  # Yes, the default
    preview = rpts.window(cls="QDialog", title="Category List", timeout=20)
    check(control(preview, "1 page(s)"), "the preview counts one page")
    shot = s.shoot_window(preview)
    check(page_drawn(shot), "the preview's page shows its texts and lines")
    s.click_control(preview, "Print")
    dialog = rpts.window(cls=PRINT_DIALOG, timeout=15)
    s.shoot_window(dialog)  # a PDF file is written once: Copies greyed at 1
    s.activate(dialog)
    s.key("Return")
    box = answer_box(s, rpts, "The report was saved as ")
    saved = [c["text"] for c in box["controls"] if "saved as" in c.get("text", "")][0]
    pdf = saved.split("saved as ", 1)[1].rstrip(".")
    sizes = pdf_page_sizes(pdf)
    check(sizes and all("(%s)" % paper in size for size in sizes), "the report's pages are %s: %s" % (paper, sizes))
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], stdout=subprocess.PIPE, check=True,
                          timeout=20).stdout.decode("utf-8", "replace")
    check("Category List" in text, "the printout has its title:\n%s" % text)
    for c in categories:
        check(c in text, "the printout lists the category %r:\n%s" % (c, text))
    exit_program(s, p)


def report_program_preview_german(s):
    """The same under de_DE.UTF-8: the report's pages are A4."""
    in_locale(s, "de_DE.UTF-8")
    report_program_preview(s, "A4")


MONTHS = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]


def list_date(day):
    """A date as the schedule list's Date column writes it: month's short name, day, year."""
    return "%s %d,%d" % (MONTHS[day.month - 1], day.day, day.year)


def day_tab(p):
    return " ".join(control(p.window(procedure="BrowseSchedule", shot=False), "?Tab:Day")["text"].split())


def day_tab_date(s):
    """The schedule list's day tab names its day as the list's Date column writes dates, at start
    and after Select Day alike."""
    p, frame = first_start(s)
    p.window(procedure="BrowseSchedule")
    today = datetime.date.today()
    check(day_tab(p) == list_date(today), "the day tab at start reads %r, not %r" % (day_tab(p), list_date(today)))
    s.click_control(p.window(procedure="BrowseSchedule", shot=False), "?SelectDay")
    cal = p.window(procedure="Calendar")
    s.click_control(cal, "?NextMonth")
    picked = (today.replace(day=1) + datetime.timedelta(days=32)).replace(day=1)
    # The first of the month is the first day button that shows a day.
    first = wait_for(lambda: next((i for i in range(1, 8) if control(p.window(procedure="Calendar", shot=False),
                                                                     "?Day%d" % i).get("text") == "1"), None),
                     10, what="the next month in the date picker")
    s.click_control(p.window(procedure="Calendar", shot=False), "?Day%d" % first)
    p.gone(procedure="Calendar", timeout=10)
    seen = []
    try:
        wait_for(lambda: seen.append(day_tab(p)) or seen[-1] == list_date(picked), 5)
    except Failure:
        check(False, "the day tab after Select Day reads %r, not %r" % (seen[-1:], list_date(picked)))
    exit_program(s, p)


def graph_names_the_column_under_the_mouse(s):
    """The to-do list at its layout's widths (a narrow icon column, a narrow priority column): a
    right click on a row, in the middle of a column or just inside its right edge, offers Graph on
    that very column."""
    p, frame = first_start(s)
    for text, priority in (("Water the garden", 2), ("File the invoices", 5)):
        add_todo(s, p, frame, text, priority)
    row = row_with(p, "BrowseToDoList", "Water the garden")
    w = p.window(procedure="BrowseToDoList", shot=False)
    lst = next(c for c in w["controls"] if "header_cells" in c and
               "Priority" in [h.strip().lstrip("<>") for h in c["headers"]])
    wrong = []
    for header, cell in zip(lst["headers"], lst["header_cells"]):
        name = header.strip().lstrip("<>")
        if not name or cell["w"] <= 0 or cell["x"] + cell["w"] > row["x"] + row["w"]:
            continue
        for x in (cell["x"] + cell["w"] - 1, cell["x"] + cell["w"] // 2):  # the edge first
            s.click(x, row["y"] + row["h"] // 2, button=3)
            popup = open_popup(p, set())
            output = control(popup, "Output")
            s.click(output["x"] + output["w"] // 2, output["y"] + output["h"] // 2)
            sub = open_popup(p, {popup["winid"]})
            offered = item_starting(sub, "Graph on")
            if offered != "Graph on " + name:
                wrong.append("%s at x=%d: %r" % (name, x, offered))
            s.key("Escape")
            s.key("Escape")
            wait_for(lambda: not p.windows(cls="QMenu"), 5, what="the popup to close")
    check(not wrong, "the row popup's graph names another column than the one under the mouse: %s" % wrong)
    exit_program(s, p)


def list_properties(s):
    """List Properties of the holidays list show the list's place and size as the window lays it
    out, and a new place and size typed there move and size the list at once and stay."""
    p, frame, shown = holidays_list(s)
    before = control(p.window(procedure="BrowseHolidays", shot=False), "?Browse:1")
    output_command(s, p, "List", "List Properties")
    props = p.window(procedure="ExploreListProperties")
    boxes = [int(control(props, "?Props:Box%d" % i).get("text", "0").strip() or 0) for i in range(1, 5)]
    check(boxes == [4, 4, 172, 130], "the list's place and size as designed (4, 4, 172 x 130): %s" % boxes)
    s.type_into(props, "?Props:Box1", "40")
    s.key("Tab")
    s.type_into(p.window(procedure="ExploreListProperties", shot=False), "?Props:Box3", "120")
    s.key("Tab")
    moved = wait_for(lambda: (lambda c: c if c["x"] > before["x"] + 20 and c["w"] < before["w"] - 20 else None)(
        control(p.window(procedure="BrowseHolidays", shot=False), "?Browse:1")), 5,
        what="the list to move right and narrow")
    s.click_control(p.window(procedure="ExploreListProperties", shot=False), "?Props:Close")
    p.gone(procedure="ExploreListProperties")
    after = control(p.window(procedure="BrowseHolidays"), "?Browse:1")
    check((after["x"], after["w"]) == (moved["x"], moved["w"]), "the list keeps its new place and size: %s then %s" %
          ((moved["x"], moved["w"]), (after["x"], after["w"])))
    output_command(s, p, "List", "List Properties")
    props = p.window(procedure="ExploreListProperties")
    boxes = [int(control(props, "?Props:Box%d" % i).get("text", "0").strip() or 0) for i in range(1, 5)]
    check(boxes[0] == 40 and boxes[2] == 120, "shown again as changed: %s" % boxes)
    s.click_control(props, "?Props:Close")
    p.gone(procedure="ExploreListProperties")
    exit_program(s, p, frame)


def exports_through_link_and_pipe(s):
    """Export to ASCII onto a symbolic link writes the file the link leads to (a name not made
    yet), and the link stays; onto a named pipe it writes into the pipe, where another program
    reads the rows, and the pipe stays a pipe."""
    opened = stand_in_opener(s)
    p, frame, shown = holidays_list(s)
    count = len(s.records("HOLIDAYS"))

    def csv_command():
        row = row_with(p, "BrowseHolidays", HOLIDAYS[0][0])
        s.click(row["x"] + row["w"] // 2, row["y"] + row["h"] // 2, button=3)
        popup = open_popup(p, set())
        output = control(popup, "Output")
        s.click(output["x"] + output["w"] // 2, output["y"] + output["h"] // 2)
        sub = open_popup(p, {popup["winid"]})
        command = item_starting(sub, "Export to ASCII")
        s.key("Escape")
        s.key("Escape")
        wait_for(lambda: not p.windows(cls="QMenu"), 5, what="the popup to close")
        return command

    def rows_of(text):
        rows = [r for r in csv.reader(text.splitlines()) if r]
        check(rows and rows[0] == ["# Records=%07d" % count], "the export counts %d records: %s" % (count, rows[:1]))
        check_rows("CSV", [[c.strip() for c in r] for r in rows[2:]], count, shown)

    real = os.path.join(s.home, "kept", "holidays.csv")
    os.makedirs(os.path.dirname(real))
    link = os.path.join(s.home, "holidays-link.csv")
    os.symlink(real, link)
    export_to(s, p, csv_command(), "Select ASCII Export File", link, opened)
    check(os.path.islink(link) and os.readlink(link) == real, "the link stays a link to %s" % real)
    with open(real, encoding="utf-8", newline="") as f:
        rows_of(f.read())

    pipe = os.path.join(s.home, "holidays-pipe.csv")
    os.mkfifo(pipe)
    got = []

    def reader():
        with open(pipe, "rb") as f:  # waits for the export, as a program reading a pipe does
            got.append(f.read().decode("utf-8"))

    t = threading.Thread(target=reader, daemon=True)
    t.start()
    output_command(s, p, "Output", csv_command())
    dialog = p.window(cls="QFileDialog", timeout=15)
    s.activate(dialog)
    s.key("ctrl+a")
    s.type(pipe)
    s.key("Return")

    def asked():
        for w in p.windows():
            texts = " ".join(c.get("text", "") for c in w["controls"])
            if w["class"] == "QMessageBox" and "already exists" in texts:
                return w
        return None
    # The dialog asks before it names a file that is there; Yes goes on.
    box = wait_for(asked, 15, what="the file dialog's question on the existing name")
    s.key("alt+y", window=box)
    p.gone(title=dialog["title"])
    t.join(30)
    check(got, "the program reading the pipe got the export")
    rows_of(got[0])
    check(stat.S_ISFIFO(os.lstat(pipe).st_mode), "the pipe stays a named pipe")
    exit_program(s, p)


def quoted_export_name(s):
    """The To Do list's Export to ASCII, a name holding double quotes typed into the file dialog
    (a quote is a letter of a name on Linux): the export is written under that very name in the
    folder typed, and nothing is written elsewhere (Qt's dialog would have read it as the list of
    names "q" and written a file "q" in the folder it was in last)."""
    opened = stand_in_opener(s)
    p, frame = first_start(s)
    add_todo(s, p, frame, "Water plants", 2)
    folder = os.path.join(s.home, "exports")
    os.makedirs(folder)
    path = os.path.join(folder, 'my "q" list.csv')
    row = row_with(p, "BrowseToDoList", "Water plants")
    click_row(s, row)
    s.click(row["x"] + row["w"] // 2, row["y"] + row["h"] // 2, button=3)
    seen = set()
    for item_name in ("Output", "Export to ASCII"):
        popup = open_popup(p, seen)
        seen.add(popup["winid"])
        item = control(popup, item_starting(popup, item_name) if item_name != "Output" else item_name)
        s.click(item["x"] + item["w"] // 2, item["y"] + item["h"] // 2)
    dialog = p.window(cls="QFileDialog", timeout=15)
    s.activate(dialog)
    s.key("ctrl+a")
    s.type(path)
    s.key("Return")
    p.gone(title=dialog["title"])
    wait_for(lambda: os.path.exists(opened) and path in open(opened).read(), 15,
             what="the export %s handed to the desktop's opener" % path)
    with open(path, encoding="utf-8", errors="replace") as f:
        check("Water plants" in f.read(), "the export under the quoted name holds the to-do")
    check(os.listdir(folder) == ['my "q" list.csv'], "the folder holds the export alone: %s" % os.listdir(folder))
    strays = [os.path.join(d, n) for d, _, names in os.walk(s.home) for n in names if n.startswith("q")]
    check(not strays, "no file \"q\" was written anywhere: %s" % strays)
