"""Script steps that start a companion program (FTP Upload, Get E-mail) against a server that is
down: the user is told, where a user looks, that the run failed and why. A long folder copy of a
"Copy Files" step, stopped by closing its window."""

import os
import subprocess
import time

from harness import check, control, wait_for
from journeys.common import first_start
from journeys.mail_task import event_log_lines, free_port, listed
from journeys.program_task import ITEM_FORM, item_ok, new_program_task, new_script_item
from journeys.records import choose_tab as setup_tab
from journeys.records import open_settings
from journeys.tasks import choose_tab, clock_in, fill_scheduling, later, press_ok, seconds_until

# What the event log said for these steps before: exit codes read as Windows error names.
WINDOWS_NAMES = ("EA LIST INCONSISTENT", "INVALID FUNCTION")


def option_on(s, p, tab, box, what):
    """In the open Options window: the check box `box` on the page `tab` ticked (a ticked one is
    left as it is), then OK. `what` names the tick for a failure."""
    w = setup_tab(s, p, "Setup", tab)
    if not control(w, box)["checked"]:
        s.click_control(w, box)
        wait_for(lambda: control(p.window(procedure="Setup", shot=False), box)["checked"], 5, what=what)
    s.click_control(p.window(procedure="Setup", shot=False), "?OK")
    p.gone(procedure="Setup")


def type_warning(s, p, day, hhmm, shown_day):
    """The task form's Scheduling page's advance warning: `day` at `hhmm` (the date in the form
    the start date, `shown_day`, is shown in)."""
    from journeys.reschedule_all import shown_format
    from journeys.tasks import form
    fmt = shown_format(control(form(p), "?SCH:Date")["text"].strip(), [shown_day])
    s.type_into(form(p), "?SCH:AdvanceWarnDate", day.strftime(fmt).upper())
    s.key("Tab")
    s.type_into(form(p), "?SCH:AdvanceWarnTime", hhmm)
    s.key("Tab")


def ask_first_task(s, p, hhmm):
    """"Ask first", a message task due once at `hhmm` that asks the user before it runs (its
    Options page's "skip" box ticked)."""
    from journeys.common import click_box
    from journeys.tasks import form
    from journeys.unanswered_boxes import new_task_form
    new_task_form(s, p, "Ask first", "Before the backup.", hhmm)
    f = choose_tab(s, p, "?Tab:Options")
    click_box(s, control(f, "?SCH:UserSkip"))
    wait_for(lambda: control(form(p), "?SCH:UserSkip").get("checked"), 5, what="the option to skip to be ticked")
    press_ok(s, p)


def type_reschedule_all(s, p, when, hhmm):
    """Reschedule All from the schedule list's button: the day `when` at `hhmm` typed, the date in
    the format the window shows (it offers today or tomorrow). The window is left open."""
    import datetime
    from journeys.reschedule_all import GET_DATE, shown_format
    from journeys.tasks import LIST
    today = datetime.datetime.now(datetime.timezone.utc).date()
    s.click_control(p.window(procedure=LIST), "?RescheduleAll")
    ask = p.window(procedure=GET_DATE)
    fmt = shown_format(control(ask, "?Date")["text"].strip(), [today, today + datetime.timedelta(days=1)])
    s.type_into(ask, "?Date", when.strftime(fmt).upper())
    s.key("Tab")
    s.type_into(p.window(procedure=GET_DATE, shot=False), "?Time", hhmm)
    s.key("Tab")


def log_events(s, p, frame):
    """File > Options...: the event log switched on (it is off at first)."""
    open_settings(s, p, frame)
    option_on(s, p, "?Tab:History", "?LOG:ACTIVE", "logging to be turned on")


def send_stored_message(s, p, frame):
    """One message stored (by e2e_fill), then View > Messages, its row and Send E-mail."""
    from journeys.common import menu
    from journeys.records import click_row, list_rows
    fill = subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "messages", "1"], env=s.env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    check(fill.returncode == 0, "e2e_fill: %s" % fill.stdout.decode(errors="replace"))
    menu(s, p, frame, "View", "Messages")
    wait_for(lambda: list_rows(p, "BrowseMessages") or None, 10, what="the stored message listed")
    click_row(s, list_rows(p, "BrowseMessages")[0])
    s.click_control(p.window(procedure="BrowseMessages", shot=False), "?SendEmail")


def item(p):
    return p.window(procedure=ITEM_FORM, shot=False)


def step_task(s, p, frame, description, action, fields, due):
    """A one-time task whose script is one step of `action`, its fields typed in order."""
    new_program_task(s, p, frame, description)
    choose_tab(s, p, "?Tab:Script")
    new_script_item(s, p, action)
    for name, text in fields:
        s.type_into(item(p), name, text)
    s.key("Tab")
    p.window(procedure=ITEM_FORM)  # a picture of the filled step
    item_ok(s, p)
    fill_scheduling(s, p, due)
    press_ok(s, p)


def companions_fail_visibly(s):
    """An FTP Upload step and a Get E-mail step, each the script of its own task, both given a
    server on the loopback where nothing listens ("host:port" in the host field). When they run,
    each task's run shows as failed in the schedule list, and the event log says in plain words
    which step failed and the program's own reason, never a Windows error name."""
    dead = free_port()  # nothing listens there once the socket is closed
    upload = os.path.join(s.home, "figures.txt")
    with open(upload, "w") as f:
        f.write("figures\n")
    p, frame = first_start(s)
    log_events(s, p, frame)
    # Chosen as the first task's time is typed: the second task's form takes about as long again.
    due = later(10, forms_after=1)
    step_task(s, p, frame, "Upload the figures", "FTP Upload",
              [("?File:Row1", upload), ("?File:Row2", "/incoming/figures.txt"),
               ("?File:Row3", "127.0.0.1:%d" % dead), ("?File:User", "planner"), ("?File:Password", "secret")], due)
    step_task(s, p, frame, "Fetch the mail", "Get Email",
              [("?Pop:Server", "127.0.0.1:%d" % dead), ("?Pop:User", "planner"), ("?Pop:Password", "secret")], due)
    due = due()
    check(seconds_until(due) > 0, "the tasks were stored before their time %s" % due)

    marks = {"Upload the figures": "(FTP failed!)", "Fetch the mail": "(Get E-mail failed!)"}
    for description, mark in marks.items():
        row = wait_for(lambda: (lambda r: r if r and mark in r.get("Description", "") else None)(
            listed(p, description)), max(20, seconds_until(due) + 90),
            what="the list to show %r's run failed; it shows %s" % (description, listed(p, description)))
        check(row.get("Last Run"), "the list shows when the failed run was: %s" % row)
    s.shoot("failed runs in the list", 0)
    check(not [w for w in p.windows() if w["modal"]], "no box waits for an answer: %s" %
          [w["title"] for w in p.windows() if w["modal"]])

    lines = event_log_lines(s, p, frame)
    ftp = [line for line in lines if "FTP failed:" in line]
    mail = [line for line in lines if "Get E-mail failed:" in line]
    check(ftp and mail, "the event log says which steps failed: %s" % lines)
    print("event log: %s" % (ftp + mail))
    for line in ftp + mail:
        reason = line.split("failed:", 1)[1]
        check("no message" not in reason and "exit code" in reason,
              "the log gives the program's own reason and its exit code: %r" % line)
    check(not [line for line in lines if any(n in line.upper() for n in WINDOWS_NAMES)],
          "no Windows error names in the log: %s" % lines)


def file_copy_stopped(s):
    """A "Copy Files" step copies a folder of many files, newer ones only, into a folder that holds
    a file already (so file by file, each shown in the File Actions window). Closing that window
    while the copy works ends it after the file being copied: fewer than all files arrive, none
    arrives afterwards, and the program goes on with its window gone."""
    source = os.path.join(s.home, "photos")
    os.makedirs(source)
    count = 6000
    for i in range(count):
        with open(os.path.join(source, "p%05d.txt" % i), "w") as f:
            f.write("photo %d\n" % i)
    target = os.path.join(s.home, "backup")
    os.makedirs(target)
    with open(os.path.join(target, "old.txt"), "w") as f:
        f.write("old\n")
    p, frame = first_start(s)
    new_program_task(s, p, frame, "Copy the photos")
    choose_tab(s, p, "?Tab:Script")
    new_script_item(s, p, "Copy Files")
    s.type_into(item(p), "?File:Row1", source)
    s.type_into(item(p), "?File:Row2", target)
    s.key("Tab")
    s.click_control(item(p), "?File:Newer")
    wait_for(lambda: control(item(p), "?File:Newer")["checked"], 5, what="newer files only to be checked")
    p.window(procedure=ITEM_FORM)
    item_ok(s, p)
    due = later(10)  # chosen as the time is typed: OK follows
    fill_scheduling(s, p, due)
    press_ok(s, p)
    due = due()
    check(seconds_until(due) > 0, "the task was stored before its time %s" % due)

    def copied():
        return len(os.listdir(target)) - 1
    w = p.window(title="File Actions", timeout=max(20, seconds_until(due) + 90))
    wait_for(lambda: copied() > 0 or None, 30, what="the copy to begin")
    s.key("alt+F4", window=w)
    p.gone(title="File Actions", timeout=30)
    stopped = copied()
    check(0 < stopped < count, "the copy ended when its window closed: %d of %d files copied" % (stopped, count))
    time.sleep(3)
    check(copied() == stopped, "no file is copied after the window closed: %d, then %d" % (stopped, copied()))
    check(p.running(), "the program goes on")
    p.window(procedure="Main")
    print("copied %d of %d files before the window closed" % (stopped, count))


def keys_keep_their_window(s):
    """A script types a long text into one program ("Letter"); while it types, the user clicks
    another program's window ("Chat"). No key of the script lands in the window the user clicked:
    the typing window gets the focus back and the whole text arrives there, and the event log
    says that another window took the focus."""
    letter, typed_letter = s.start_typist("Letter", "360x260+20+80")
    chat, typed_chat = s.start_typist("Chat", "300x200+460+120")
    check(letter != chat, "two windows of their own")
    p, frame = first_start(s)
    log_events(s, p, frame)
    words = ["word%02d" % i for i in range(18)]
    text = "[SPACE]".join(words)  # a key between words: the script types them a pass apart
    check(len(text) <= 255, "the text fits the step's field")
    new_program_task(s, p, frame, "Write the letter")
    choose_tab(s, p, "?Tab:Script")
    new_script_item(s, p, "Set Focus")
    s.type_into(item(p), "?SCR:FocusOnWindow", "Letter")
    s.key("Tab")
    item_ok(s, p)
    new_script_item(s, p, "Send Keys")
    s.type_into(item(p), "?SCR:Keystrokes", text)
    item_ok(s, p)
    due = later(10)  # chosen as the time is typed: OK follows
    fill_scheduling(s, p, due)
    press_ok(s, p)
    due = due()
    check(seconds_until(due) > 0, "the task was stored before its time %s" % due)

    wait_for(lambda: "word02" in typed_letter() or None, max(20, seconds_until(due) + 90),
             what="the script to type into Letter")
    so_far = typed_letter()
    check(len(so_far) < len(" ".join(words)) // 2, "the click comes while the script types: %r" % so_far)
    s.click(460 + 150, 120 + 100)  # the user clicks into Chat
    print("clicked Chat after %r" % so_far)
    whole = " ".join(words)
    try:
        wait_for(lambda: typed_letter() == whole or None, 60, what="the whole text in Letter")
    finally:
        print("Letter holds %r, Chat %r" % (typed_letter(), typed_chat()))
    check(typed_chat() == "", "no key of the script in the window the user clicked: %r" % typed_chat())
    s.shoot("typed into Letter", 0)
    lines = event_log_lines(s, p, frame)
    took = [line for line in lines if "Another window took the focus" in line]
    check(took, "the event log says another window took the focus: %s" % lines)
    print("event log: %s" % took)


def names_with_separators(s):
    """A "Copy Files" step on a file named "a;b.txt" copies that file, and one on a name that matches
    nothing says so in the event log; run at once by Execute/Test."""
    from journeys.records import click_row, row_with
    from journeys.tasks import show_all_days
    source = os.path.join(s.home, "odd")
    os.makedirs(source)
    with open(os.path.join(source, "a;b.txt"), "w") as f:
        f.write("semicolon\n")
    target = os.path.join(s.home, "kept")
    p, frame = first_start(s)
    log_events(s, p, frame)
    due, _ = clock_in(3600)
    new_program_task(s, p, frame, "Copy odd names")
    choose_tab(s, p, "?Tab:Script")
    for name in ("a;b.txt", "none*.txt"):
        new_script_item(s, p, "Copy Files")
        s.type_into(item(p), "?File:Row1", os.path.join(source, name))
        s.type_into(item(p), "?File:Row2", target + "/")
        s.key("Tab")
        p.window(procedure=ITEM_FORM)
        item_ok(s, p)
    fill_scheduling(s, p, due)
    press_ok(s, p)
    show_all_days(s, p)
    click_row(s, row_with(p, "BrowseSchedule", "Copy odd names"))
    s.click_control(p.window(procedure="BrowseSchedule", shot=False), "?Execute")
    copied = os.path.join(target, "a;b.txt")
    wait_for(lambda: os.path.exists(copied) or None, 30, what="a;b.txt copied whole into %s" % target)
    check(open(copied).read() == "semicolon\n", "the file copied is the one named")
    log = os.path.join(s.data, "OV_EVENT.LOG")
    said = "no file or folder matches " + os.path.join(source, "none*.txt")
    wait_for(lambda: os.path.exists(log) and said in open(log, errors="replace").read() or None, 30,
             what="the event log to say that nothing matched")
    lines = event_log_lines(s, p, frame)
    check([line for line in lines if said in line], "the event log viewer shows it: %s" % lines)


def delete_pattern_counts_case(s):
    """A "Delete Files" step on "<folder>/*.log", run by Execute/Test, deletes app.log and old.log and
    leaves KEEP.LOG beside them: *.log does not name KEEP.LOG on Linux. A second step copies a marker
    once the delete is done."""
    from journeys.records import click_row, row_with
    from journeys.tasks import show_all_days
    logs = os.path.join(s.home, "logs")
    os.makedirs(logs)
    for name in ("app.log", "old.log", "KEEP.LOG"):
        with open(os.path.join(logs, name), "w") as f:
            f.write(name + "\n")
    marker = os.path.join(s.home, "marker.txt")
    with open(marker, "w") as f:
        f.write("done\n")
    after = os.path.join(s.home, "after")
    p, frame = first_start(s)
    due, _ = clock_in(3600)
    new_program_task(s, p, frame, "Clear logs")
    choose_tab(s, p, "?Tab:Script")
    new_script_item(s, p, "Delete Files")
    s.type_into(item(p), "?File:Row1", os.path.join(logs, "*.log"))
    s.key("Tab")
    p.window(procedure=ITEM_FORM)
    item_ok(s, p)
    new_script_item(s, p, "Copy Files")
    s.type_into(item(p), "?File:Row1", marker)
    s.type_into(item(p), "?File:Row2", after + "/")
    s.key("Tab")
    p.window(procedure=ITEM_FORM)
    item_ok(s, p)
    fill_scheduling(s, p, due)
    press_ok(s, p)
    show_all_days(s, p)
    click_row(s, row_with(p, "BrowseSchedule", "Clear logs"))
    s.click_control(p.window(procedure="BrowseSchedule", shot=False), "?Execute")
    wait_for(lambda: os.path.exists(os.path.join(after, "marker.txt")) or None, 60,
             what="the step after the delete to copy its marker")
    left = sorted(os.listdir(logs))
    check(left == ["KEEP.LOG"], "*.log deleted app.log and old.log and left KEEP.LOG: %s" % left)
