"""The archiver opens a zip archive chosen in its file dialog and lists the members under the
column headers of its archive window."""

import os
import zipfile

from harness import check, control
from journeys.common import menu

HEADERS = ["Seq", "Filename", "Date", "Time", "Size", "Ratio", "Packed", "Method", "CRC-32", "Attrb", "Comment"]


def run(s):
    """The Open dialog starts in the archiver's current folder: the archive's bare name typed
    there opens it. A member that grew in the archive shows its ratio with its minus sign."""
    work = os.path.join(s.home, "work")
    os.makedirs(work)
    archive = os.path.join(work, "three.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("alpha.txt", "a" * 3000)
        z.writestr("beta.txt", "b" * 10)
        z.writestr("tiny.txt", "ab")  # two bytes deflated into four: it grew by 100 %
    grown = zipfile.ZipFile(archive).getinfo("tiny.txt")
    want = "%d%%" % int((grown.file_size - grown.compress_size) * 100 / grown.file_size)
    check(want.startswith("-"), "the member grew in the archive: %s" % want)
    p = s.start("qmtbacka", cwd=work)
    frame = p.window(procedure="Main", timeout=20)
    menu(s, p, frame, "File", "Open Archive...")
    dialog = p.window(title="Open ZIP archive")
    folder = control(dialog, "lookInCombo")["text"]
    check(os.path.realpath(folder) == os.path.realpath(work), "the Open dialog starts in the current folder: %r" % folder)
    s.activate(dialog)
    s.key("ctrl+a")
    s.type("three.zip")
    s.key("Return")
    p.gone(title="Open ZIP archive")
    shown = p.window(procedure="DisplayArchive")
    s.shoot_window(shown)
    members = control(shown, "?List")
    headers = members.get("headers", [])
    check(headers == HEADERS, "the member list's column headers: %s" % headers)
    rows = {r["cells"][1].strip(): r["cells"] for r in members.get("rows", [])}
    check(sorted(rows) == ["alpha.txt", "beta.txt", "tiny.txt"], "the member list names the members: %s" % sorted(rows))
    ratio = rows["tiny.txt"][HEADERS.index("Ratio")].strip()
    check(ratio == want, "the grown member's ratio keeps its minus sign: %r, want %r" % (ratio, want))
    span = members["header_cells"][HEADERS.index("Ratio")]
    check(span["cells_need"] <= span["w"] and span["header_need"] <= span["w"],
          "the Ratio column shows its texts whole, the minus sign too: %s" % span)
