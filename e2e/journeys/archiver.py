"""The archiver opens a zip archive chosen in its file dialog and lists the members under the
column headers of its archive window."""

import os
import zipfile

from harness import check, control, wait_for
from journeys.common import menu
from journeys.companion_windows import open_archive
from journeys.records import click_row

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


def marked_members(s):
    """Members that share a name but for case or folder, and members whose own names hold "*"
    and "?": a row marked with a click is the one member Delete removes and Extract writes,
    under de_DE as the user has it."""
    work = os.path.join(s.home, "work")
    os.makedirs(work)
    archive = os.path.join(work, "notes.zip")
    names = ["notes.txt", "NOTES.TXT", "sub/notes.txt", "a*b.txt", "axb.txt", "a?b.txt"]
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for n in names:
            z.writestr(n, "member %s" % n)
    p = s.start("qmtbacka", cwd=work, env={"LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8"})
    open_archive(s, p, archive)

    def rows():
        return {r["cells"][1].strip(): r for r in
                control(p.window(procedure="DisplayArchive", shot=False), "?List").get("rows", [])}

    def mark(name):
        wait_for(lambda: len(rows()) > 0 and rows(), 20, what="the members listed")
        click_row(s, rows()[name])
        wait_for(lambda: rows()[name].get("selected"), 5, what="%s marked" % name)

    wait_for(lambda: sorted(rows()) == sorted(names) or None, 20, what="every member listed")
    mark("notes.txt")
    menu(s, p, p.window(procedure="Main", shot=False), "Actions", "Delete...")
    w = p.window(procedure="SelectFiles")
    check(control(w, "?Files")["text"].strip() == "1", "one file to delete: %r" % control(w, "?Files")["text"])
    s.click_control(w, "?OK")
    p.gone(procedure="SelectFiles")
    left = [n for n in names if n != "notes.txt"]
    wait_for(lambda: sorted(zipfile.ZipFile(archive).namelist()) == sorted(left), 20,
             what="only notes.txt deleted: %s" % sorted(zipfile.ZipFile(archive).namelist()))
    wait_for(lambda: sorted(rows()) == sorted(left) or None, 20, what="the list read again")

    out = os.path.join(s.home, "out")
    mark("a*b.txt")
    menu(s, p, p.window(procedure="Main", shot=False), "Actions", "Extract...")
    s.type_into(p.window(procedure="SelectFiles"), "?ZIPDESTDIR", out)
    s.click_control(p.window(procedure="SelectFiles", shot=False), "?OK")
    p.gone(procedure="SelectFiles")
    wait_for(lambda: os.path.isdir(out) and os.listdir(out) == ["a*b.txt"], 20,
             what="only a*b.txt extracted: %s" % (os.listdir(out) if os.path.isdir(out) else None))
    with open(os.path.join(out, "a*b.txt")) as f:
        check(f.read() == "member a*b.txt", "a*b.txt holds its own text")


def wildcard_box(s):
    """The Wildcard box of Delete and Extract, typed into as the user types: a plain name is the
    one member of exactly that name (not its upper-case twin, not the one in a folder), a name with
    blanks is one name, and a typed pattern matches with case, under de_DE as the user has it."""
    work = os.path.join(s.home, "work")
    os.makedirs(work)
    archive = os.path.join(work, "names.zip")
    names = ["notes.txt", "NOTES.TXT", "sub/notes.txt", "my notes.txt", "x[1].txt", "notes"]
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for n in names:
            z.writestr(n, "member %s" % n)
    p = s.start("qmtbacka", cwd=work, env={"LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8"})
    open_archive(s, p, archive)

    def listed():
        return sorted(r["cells"][1].strip() for r in
                      control(p.window(procedure="DisplayArchive", shot=False), "?List").get("rows", []))

    def by_wildcard(item, typed, dest=None):
        menu(s, p, p.window(procedure="Main", shot=False), "Actions", item)
        w = p.window(procedure="SelectFiles")
        s.click_control(w, "?WildcardChoice")
        s.type_into(p.window(procedure="SelectFiles", shot=False), "?ZIPWILDCARD", typed)
        if dest:
            s.type_into(p.window(procedure="SelectFiles", shot=False), "?ZIPDESTDIR", dest)
        s.click_control(p.window(procedure="SelectFiles", shot=False), "?OK")
        p.gone(procedure="SelectFiles")

    wait_for(lambda: listed() == sorted(names) or None, 20, what="every member listed")
    left = list(names)
    for typed, gone in [("notes.txt", "notes.txt"), ("my notes.txt", "my notes.txt")]:
        by_wildcard("Delete...", typed)
        left.remove(gone)
        wait_for(lambda: sorted(zipfile.ZipFile(archive).namelist()) == sorted(left), 20,
                 what="%r deleted only %s: %s" % (typed, gone, sorted(zipfile.ZipFile(archive).namelist())))
        wait_for(lambda: listed() == sorted(left) or None, 20, what="the list read again")

    out = os.path.join(s.home, "out")

    def written():
        found = []
        for root, _, files in os.walk(out):
            found += [os.path.relpath(os.path.join(root, f), out) for f in files]
        return sorted(found)

    by_wildcard("Extract...", "*.TXT", out)
    wait_for(lambda: written() == ["NOTES.TXT"], 20, what="*.TXT extracted only NOTES.TXT: %s" % written())
    with open(os.path.join(out, "NOTES.TXT")) as f:
        check(f.read() == "member NOTES.TXT", "NOTES.TXT holds its own text")
