"""Help > Contents opens the user manual's contents page in the desktop's browser (a stand-in
opener on PATH records what it is handed)."""

import os

from harness import check, control, wait_for
from journeys.common import bar_item, click_box, exit_program, first_start, menu, open_popup


def run(s):
    bin_dir = os.path.join(s.tmp, "desktop-bin")
    os.makedirs(bin_dir)
    log = os.path.join(s.tmp, "opened.txt")
    opener = os.path.join(bin_dir, "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % log)
    os.chmod(opener, 0o755)
    s.env["PATH"] = bin_dir + ":" + s.env["PATH"]
    ini = os.path.join(s.env["XDG_CONFIG_HOME"], "orvane", "OV98.INI")
    os.makedirs(os.path.dirname(ini), exist_ok=True)
    with open(ini, "w") as f:
        f.write("[Custom]\nWebSite=http://127.0.0.1/\n")
    p, frame = first_start(s)
    menu(s, p, frame, "Help", "Contents")
    wait_for(lambda: os.path.exists(log), 10, what="the browser to be handed a page")
    pages = open(log).read().split()
    check(len(pages) == 1, "one page opened: %r" % pages)
    check(pages[0].endswith("/help/index.html") and os.path.isfile(pages[0]),
          "the manual's contents page opened, not %r" % pages[0])
    # The manual sends the user to the settings file the program really reads: the web site set
    # there before the start makes Help > Web Site available.
    check("$XDG_CONFIG_HOME/orvane/OV98.INI" in open(pages[0]).read(),
          "the manual names the settings file where the program reads it")
    s.activate(frame)
    click_box(s, bar_item(frame, "Help"))
    item = control(open_popup(p), "Web Site")
    check(item["enabled"], "Help > Web Site is available once OV98.INI there names a site")
    s.key("Escape")
    exit_program(s, p)


def companion_help_pages(s):
    """The report program's and the archiver's Help items each open their own page of the manual:
    the contents, the index (report program), the search page and the page on using help."""
    bin_dir = os.path.join(s.tmp, "desktop-bin")
    os.makedirs(bin_dir)
    log = os.path.join(s.tmp, "opened.txt")
    opener = os.path.join(bin_dir, "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % log)
    os.chmod(opener, 0o755)
    s.env["PATH"] = bin_dir + ":" + s.env["PATH"]

    def opened():
        return open(log).read().split() if os.path.exists(log) else []

    def choose(p, item, page):
        before = len(opened())
        menu(s, p, p.window(procedure="Main", shot=False), "Help", item)
        wait_for(lambda: len(opened()) > before, 10, what="the browser to be handed the page of %r" % item)
        got = opened()[before]
        check(got.endswith("/help/" + page) and os.path.isfile(got), "Help > %s opened %r, not %s" % (item, got, page))

    p, _ = first_start(s)  # the data folder the report program works on
    exit_program(s, p)
    r = s.start("ov_rpts", "PATH=" + s.data, cwd=s.data)
    for item, page in [("Contents", "index.html"), ("Index", "HelpIndex.html"),
                       ("Search for Help On...", "HelpSearch.html"), ("How to Use Help", "HowToUseHelp.html")]:
        choose(r, item, page)
    menu(s, r, r.window(procedure="Main", shot=False), "File", "Exit")
    check(r.wait_exit(20) == 0, "ov_rpts ended")

    a = s.start("qmtbacka", cwd=s.home)
    for item, page in [("Contents", "index.html"), ("Search for Help On...", "HelpSearch.html"),
                       ("How to Use Help", "HowToUseHelp.html")]:
        choose(a, item, page)
    menu(s, a, a.window(procedure="Main", shot=False), "File", "Exit")
    check(a.wait_exit(20) == 0, "the archiver ended")


def f1_opens_window_pages(s):
    """F1 in a window opens that window's own page of the manual: the to-do list, the Options
    window (whose page names the settings file where the program reads it), a window a list opens
    (the to-do form) and the archiver; the About box's Help button opens the contents."""
    bin_dir = os.path.join(s.tmp, "desktop-bin")
    os.makedirs(bin_dir)
    log = os.path.join(s.tmp, "opened.txt")
    opener = os.path.join(bin_dir, "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % log)
    os.chmod(opener, 0o755)
    s.env["PATH"] = bin_dir + ":" + s.env["PATH"]

    def opened():
        return open(log).read().split() if os.path.exists(log) else []

    def expect_page(page, what, before):
        wait_for(lambda: len(opened()) > before, 10, what="the browser to be handed the page of " + what)
        got = opened()[before]
        check(got.endswith("/help/" + page) and os.path.isfile(got), "%s opened %r, not %s" % (what, got, page))
        return got

    def f1(p, window, page, what, focus=True):
        # The key goes to the window once it is in front (with its focus set), as a user sees it.
        def ready():
            w = p.window(procedure=window["procedure"], title=window["title"], shot=False)
            return w.get("active") and (not focus or any(c.get("focused") for c in w["controls"]))
        wait_for(ready, 10, what=what + " to be active with its focus set")
        before = len(opened())
        s.key("F1", window=window)
        expect_page(page, what, before)
        check(len(opened()) == before + 1, "F1 opened one page")

    p, frame = first_start(s)
    menu(s, p, frame, "View", "To Do List")
    todo = p.window(procedure="BrowseToDoList")
    f1(p, todo, "ToDo.html", "the to-do list")
    s.click_control(todo, "?Insert")
    form = p.window(procedure="UpdateTodo")
    f1(p, form, "ToDo.html", "the to-do form")
    s.key("Escape", window=form)
    p.gone(procedure="UpdateTodo")
    s.key("Escape", window=p.window(procedure="BrowseToDoList", shot=False))
    p.gone(procedure="BrowseToDoList")

    menu(s, p, p.window(procedure="Main", shot=False), "File", "Options...")
    options = p.window(procedure="Setup")
    f1(p, options, "Settings.html", "the Options window")
    check("$XDG_CONFIG_HOME/orvane/OV98.INI" in open(opened()[-1]).read(),
          "the settings page names the settings file where the program reads it")
    s.key("Escape", window=options)
    p.gone(procedure="Setup")

    menu(s, p, p.window(procedure="Main", shot=False), "Help", "About")
    about = p.window(procedure="About")
    before = len(opened())
    s.click_control(about, "?Help")
    expect_page("index.html", "the About box's Help button", before)
    s.click_control(p.window(procedure="About", shot=False), "?OK")
    p.gone(procedure="About")
    exit_program(s, p)

    a = s.start("qmtbacka", cwd=s.home)
    f1(a, a.window(procedure="Main"), "Archiver.html", "the archiver", focus=False)
    menu(s, a, a.window(procedure="Main", shot=False), "File", "Exit")
    check(a.wait_exit(20) == 0, "the archiver ended")
