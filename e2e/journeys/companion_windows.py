"""The companions' windows on a small screen, handled by the mouse as a new user handles them:
each opens wholly on the screen, a double-click on its title maximises it and another gives its
place back, and its controls stay whole and apart when it is made smaller at its corner."""

import os
import subprocess
import zipfile

from harness import check, control, wait_for
from journeys.commands import lasting_problems
from journeys.common import DROP_LIST_POPUP, exit_program, first_start, menu, on_screen
from journeys.window_sizes import drag_corner, frame_place, overlapping, same_place, toggled

SMALL_SCREEN = "800x600x24"


def open_archive(s, p, archive, shot=True):
    """Opens `archive` in the archiver by File > Open Archive..., typing its path into the dialog."""
    menu(s, p, p.window(procedure="Main", shot=shot), "File", "Open Archive...")
    dialog = p.window(title="Open ZIP archive")
    s.activate(dialog)
    s.key("ctrl+a")
    s.type(archive)
    s.key("Return")


def whole(s, prog, w, when):
    problems = lasting_problems(s, prog, w) + ["%r over %r" % pair for pair in overlapping(w)]
    check(not problems, "%s %s: %s" % (w["title"], when, problems))


def report_preview(s):
    """A report's preview from the report program, on an 800 x 600 screen: its Print and Close
    are on the screen at once, it keeps them there maximised, restored and made smaller, and
    Alt+O closes it."""
    p, frame = first_start(s)
    menu(s, p, frame, "Tools", "Task Categories")
    s.click_control(p.window(procedure="BrowseTaskCategories", shot=False), "?Insert")
    s.type_into(p.window(procedure="UpdateCategories", shot=False), "?CAT:Category", "Garden")
    s.key("Tab")
    s.click_control(p.window(procedure="UpdateCategories", shot=False), "?OK")
    p.gone(procedure="UpdateCategories")
    s.click_control(p.window(procedure="BrowseTaskCategories", shot=False), "?Close")
    # Ended, so that its tray icon does not lie over the preview's corner on so small a screen.
    exit_program(s, p)

    r = s.start("ov_rpts", "PATH=" + s.data, cwd=s.data)
    menu(s, r, r.window(procedure="Main"), "Reports", "Categories")
    s.key("Return", window=r.window(cls="QMessageBox", title="Preview"))  # Yes, preview it
    preview = r.window(cls="QDialog", title="Category List", timeout=20)
    whole(s, r, preview, "as it opens")
    for name in ("Print", "Close"):
        check(control(preview, name)["visible"], "the preview's %s is not shown" % name)
    big = toggled(s, r, preview, preview["procedure"])
    whole(s, r, big, "maximised")
    back = toggled(s, r, big, preview["procedure"])
    check(same_place(frame_place(back), frame_place(preview)),
          "the preview, maximised and restored, went from %s to %s" % (frame_place(preview), frame_place(back)))
    smaller = drag_corner(s, r, back, -200, -150)
    s.shoot_window(smaller)
    check(smaller["fw"] < back["fw"], "the preview did not shrink at its corner")
    whole(s, r, smaller, "made smaller")
    s.key("alt+o", window=smaller)
    r.gone(title="Category List")
    r.window(procedure="Main")


report_preview.screen = SMALL_SCREEN


def previews_tiled(s):
    """Two previews of the report program open side by side, the second over the first; Window >
    Tile lays them apart over the screen, Window > Cascade stacks them a step apart."""
    p, frame = first_start(s)
    menu(s, p, frame, "Tools", "Task Categories")
    s.click_control(p.window(procedure="BrowseTaskCategories", shot=False), "?Insert")
    s.type_into(p.window(procedure="UpdateCategories", shot=False), "?CAT:Category", "Garden")
    s.key("Tab")
    s.click_control(p.window(procedure="UpdateCategories", shot=False), "?OK")
    p.gone(procedure="UpdateCategories")
    exit_program(s, p)

    r = s.start("ov_rpts", "PATH=" + s.data, cwd=s.data)

    def previews():
        return [w for w in r.windows(cls="QDialog", title="Category List")
                if w["class"] == "QDialog" and w["title"] == "Category List" and w["fw"] > 1]
    for n in (1, 2):
        menu(s, r, r.window(procedure="Main", shot=False), "Reports", "Categories")
        s.key("Return", window=r.window(cls="QMessageBox", title="Preview"))  # Yes, preview it
        wait_for(lambda: len(previews()) == n or None, 20, what="preview %d to open" % n)
        r.window(cls="QDialog", title="Category List")

    def apart(ws):
        a, b = ws
        return (min(a["fx"] + a["fw"], b["fx"] + b["fw"]) <= max(a["fx"], b["fx"]) or
                min(a["fy"] + a["fh"], b["fy"] + b["fh"]) <= max(a["fy"], b["fy"]))
    check(not apart(previews()), "the second preview opens over the first: %s" % [frame_place(w) for w in previews()])

    menu(s, r, r.window(procedure="Main", shot=False), "Window", "Tile")
    tiled = wait_for(lambda: (lambda ws: ws if len(ws) == 2 and apart(ws) else None)(previews()), 10,
                     what="the previews tiled: %s" % [frame_place(w) for w in previews()])
    for w in tiled:
        check(on_screen(s, w), "a tiled preview lies off the screen: %s" % (frame_place(w),))
        check(w["fw"] > 200 and w["fh"] > 200, "a tiled preview is too small to read: %s" % (frame_place(w),))
        whole(s, r, w, "tiled")
    s.shoot("tiled")

    menu(s, r, r.window(procedure="Main", shot=False), "Window", "Cascade")

    def cascaded():
        ws = sorted(previews(), key=lambda w: w["fy"])
        return ws if len(ws) == 2 and not apart(ws) and ws[1]["fy"] > ws[0]["fy"] and ws[1]["fx"] > ws[0]["fx"] else None
    stacked = wait_for(cascaded, 10, what="the previews cascaded: %s" % [frame_place(w) for w in previews()])
    for w in stacked:
        check(on_screen(s, w), "a cascaded preview lies off the screen: %s" % (frame_place(w),))
    s.shoot("cascaded")


def archiver(s):
    """The archiver on an 800 x 600 screen with an archive opened from its file dialog: its title
    names the archive as the file is named; maximised and restored, the member list stays whole
    inside it, and made smaller at its corner the list's controls stay whole and apart."""
    archive = os.path.join(s.home, "Garden Plans.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("beds.txt", "roses" * 200)
        z.writestr("tools.txt", "spade")
    p = s.start("qmtbacka", cwd=s.home)
    open_archive(s, p, archive)
    members = p.window(procedure="DisplayArchive")
    frame = p.window(procedure="Main")
    check(frame["title"] == "QMT Backup Module - " + archive,
          "the archiver's title does not name the archive as it is named: %r" % frame["title"])
    whole(s, p, frame, "with an archive open")
    whole(s, p, members, "as it opens")

    big = toggled(s, p, frame, "Main")
    whole(s, p, p.window(procedure="DisplayArchive"), "in the maximised archiver")
    back = toggled(s, p, big, "Main")
    check(same_place(frame_place(back), frame_place(frame)),
          "the archiver, maximised and restored, went from %s to %s" % (frame_place(frame), frame_place(back)))
    members = p.window(procedure="DisplayArchive")
    whole(s, p, members, "in the restored archiver")
    smaller = drag_corner(s, p, members, -250, -180)
    s.shoot_window(smaller)
    check(smaller["fw"] < members["fw"], "the member list did not shrink at its corner")
    whole(s, p, smaller, "made smaller")


archiver.screen = SMALL_SCREEN


KIND_OPTION, KIND_RADIO = 11, 21


def radios_on_their_box_edge(w):
    """Choices drawn over the line of the box that holds them: each radio whose middle lies in an
    option box lies wholly inside it, below its top line."""
    boxes = [c for c in w["controls"] if c["kind"] == KIND_OPTION and c.get("visible") and "x" in c]
    cut = []
    for r in (c for c in w["controls"] if c["kind"] == KIND_RADIO and c.get("visible") and "x" in c):
        mx, my = r["x"] + r["w"] // 2, r["y"] + r["h"] // 2
        for b in boxes:
            if b["x"] <= mx < b["x"] + b["w"] and b["y"] <= my < b["y"] + b["h"]:
                if r["y"] < b["y"] + 2 or r["y"] + r["h"] > b["y"] + b["h"]:
                    cut.append("%s in %s" % (r["name"], b["name"]))
    return cut


def report_criteria(s):
    """The report program's criteria windows on an 800 x 600 screen: whole, each choice inside
    its box; Esc cancels the report (the schedule's criteria say so)."""
    p, frame = first_start(s)
    exit_program(s, p, frame)
    r = s.start("ov_rpts", "PATH=" + s.data, cwd=s.data)
    for path, procedure, note in ((("Reports", "Schedule", "Brief Schedule"), "ReportParameters", True),
                                  (("Reports", "Schedule", "Calendar"), "SelectCalendarSettings", False)):
        menu(s, r, r.window(procedure="Main", shot=False), *path)
        w = r.window(procedure=procedure)
        whole(s, r, w, "as it opens")
        cut = radios_on_their_box_edge(w)
        check(not cut, "%s: choices drawn over their box's edge: %s" % (w["title"], cut))
        s.key("Escape", window=w)
        r.gone(procedure=procedure)
        if note:
            s.key("Return", window=r.window(cls="QMessageBox", title="Report cancelled"))
            r.gone(title="Report cancelled")


report_criteria.screen = SMALL_SCREEN


def archiver_extracts_with_password(s):
    """A password-protected archive extracted from the archiver's Extract window: the password is
    typed masked, Alt+M shows it, and the members land in the folder typed under Unzip to. Alt+O,
    shared by Overwrite Existing Files and OK, reaches the check box and presses nothing."""
    folder = os.path.join(s.home, "plans")
    os.makedirs(folder)
    with open(os.path.join(folder, "beds.txt"), "w") as f:
        f.write("roses and tulips\n")
    archive = os.path.join(s.home, "locked.zip")
    subprocess.run(["zip", "-q", "-j", "-P", "secret", archive, os.path.join(folder, "beds.txt")], check=True)
    os.remove(os.path.join(folder, "beds.txt"))
    p = s.start("qmtbacka", cwd=s.home)
    open_archive(s, p, archive)
    p.window(procedure="DisplayArchive")
    menu(s, p, p.window(procedure="Main", shot=False), "Actions", "Extract...")
    w = p.window(procedure="SelectFiles")
    whole(s, p, w, "as it opens")
    check(control(w, "?Mask")["checked"], "the password is not masked at first")
    # Alt+O, which Overwrite Existing Files shares with OK, goes to the check box and presses nothing.
    s.key("alt+o", window=w)
    wait_for(lambda: control(p.window(procedure="SelectFiles", shot=False), "?Overwrite")["focused"], 5,
             what="Alt+O to reach Overwrite Existing Files")
    s.key("space")
    wait_for(lambda: control(p.window(procedure="SelectFiles", shot=False), "?Overwrite")["checked"], 5,
             what="Space to tick Overwrite Existing Files")
    check(not os.listdir(folder), "Alt+O extracted: %s" % os.listdir(folder))
    s.type_into(w, "?ZIPPASSWORD", "secret")
    s.key("alt+m")
    wait_for(lambda: not control(p.window(procedure="SelectFiles", shot=False), "?Mask")["checked"], 5,
             what="Alt+M to show the password")
    s.type_into(p.window(procedure="SelectFiles"), "?ZIPDESTDIR", folder)
    s.key("Return")
    wait_for(lambda: os.path.exists(os.path.join(folder, "beds.txt")), 20, what="beds.txt extracted")
    with open(os.path.join(folder, "beds.txt")) as f:
        check(f.read() == "roses and tulips\n", "the extracted file holds what was zipped")


archiver_extracts_with_password.screen = SMALL_SCREEN


def todo_report_preview(s, r, title):
    """Previews the to-do list by priority from the report program `r` under `title`; returns the
    preview once the window manager has framed and placed it."""
    menu(s, r, r.window(procedure="Main", shot=False), "Reports", "To Do List", "Priority")
    s.key("Return", window=r.window(cls="QMessageBox", title="Preview"))  # Yes, preview it
    s.type_into(r.window(title="Set Report Title"), "?ReportTitle", title)
    s.key("Return")
    r.gone(title="Set Report Title")
    return r.window(cls="QDialog", title=title, timeout=20)


def two_report_previews(s):
    """Two reports' previews open at once beside the report program's frame: the second report
    (the to-do list again, under another title) starts from the menu while the first one's preview
    is open, and each preview answers on its own (its zoom changes, its Close closes it alone)."""
    p, frame = first_start(s)
    exit_program(s, p, frame)
    subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "todos", "5"], check=True)
    r = s.start("ov_rpts", "PATH=" + s.data, cwd=s.data)

    def previews():
        return r.windows(cls="QDialog")

    first = todo_report_preview(s, r, "First list")
    # The frame answers its menu while the preview is open, and a second report opens beside it.
    second = todo_report_preview(s, r, "Second list")
    check({w["winid"] for w in previews()} == {first["winid"], second["winid"]},
          "both previews are open at once: %s" % [w["title"] for w in previews()])
    # The second opens a step down and right of the first, as in a cascade, so that both show.
    check(second["fx"] - first["fx"] >= 12 and second["fy"] - first["fy"] >= 12,
          "the second preview opens below and right of the first: first %s, second %s" %
          (frame_place(first), frame_place(second)))

    def preview(winid):
        return next(w for w in previews() if w["winid"] == winid)

    def zoom(winid):
        return next(c for c in preview(winid)["controls"] if "%" in (c.get("text") or ""))

    # The first preview, behind the second, still answers: its zoom changes by the keyboard.
    s.bring_forward(preview(first["winid"]))
    box = zoom(first["winid"])
    s.click(box["x"] + box["w"] // 2, box["y"] + box["h"] // 2)
    # Keys before its list shows go to the closed box, and Return to the preview's Print.
    wait_for(lambda: r.windows(cls=DROP_LIST_POPUP), 5, what="the zoom's list to open")
    s.key("Down")
    s.key("Return")
    wait_for(lambda: zoom(first["winid"])["text"] == "100%", 10, what="the first preview's zoom to change")
    check(zoom(second["winid"])["text"] == "75%", "the second preview's zoom changed with the first's")
    # The first preview's Close closes it alone; the second then closes by its own.
    s.key("alt+o", window=preview(first["winid"]))
    wait_for(lambda: [w["winid"] for w in previews()] == [second["winid"]], 10, what="the first preview to close alone")
    s.key("alt+o", window=preview(second["winid"]))
    wait_for(lambda: not previews(), 10, what="the second preview to close")
    r.window(procedure="Main")


def previews_of_two_report_programs(s):
    """The main program starts a report program for each report: a preview shown by a second
    report program, while the first one's preview is open, opens a step below and right of it,
    so that both are seen (it opened exactly over it)."""
    p, frame = first_start(s)
    exit_program(s, p, frame)
    subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "todos", "5"], check=True)

    first = todo_report_preview(s, s.start("ov_rpts", "PATH=" + s.data, cwd=s.data), "First list")
    second = todo_report_preview(s, s.start("ov_rpts", "PATH=" + s.data, cwd=s.data), "Second list")
    s.shoot("two-programs-previews", 0)
    check(second["fx"] - first["fx"] >= 12 and second["fy"] - first["fy"] >= 12,
          "the second program's preview opens below and right of the first's: first %s, second %s" %
          (frame_place(first), frame_place(second)))
