"""What the user types or pastes into a field of limited size: it stops at the field's room,
counted in the bytes the field stores (a letter beyond A to Z takes two or more), never in the
middle of a letter, and the field says so under itself; what the form shows is what OK stores. A
system-lock password of Cyrillic letters is stored whole and asked exactly, letter case counting.
A to-do longer than a task holds, made a task, is asked about first and keeps its whole text."""

import subprocess
import time

from harness import check, control, wait_for
from journeys.common import first_start, menu
from journeys.lock import PROMPT
from journeys.records import choose_tab as setup_tab
from journeys.records import open_settings
from journeys.task_form_inputs import box_text, press_in_box, transfer_todo
from journeys.tasks import FORM, choose_tab, form

# 39 letters, 73 bytes: a task's Description holds 40 bytes.
MEETING = "Совещание отдела продаж в пятницу утром"
# 20 letters, 40 bytes.
PASSWORD = "ПарольНадёжныйКлючик"


def cut(text, room):
    """`text` cut to `room` bytes of UTF-8 at a whole letter, worked out here from Python's own
    encoder, not from the program."""
    data = text.encode("utf-8")[:room]
    return data.decode("utf-8", errors="ignore")


class Clipboard:
    """A text on the clipboard, served by another program (xclip) as long as the block lasts."""

    def __init__(self, s, text):
        self.proc = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet"], stdin=subprocess.PIPE,
                                     env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.proc.stdin.write(text.encode("utf-8"))
        self.proc.stdin.close()
        self.text = text
        wait_for(lambda: subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=s.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        timeout=5).stdout.decode("utf-8", errors="replace") == text,
                 5, what="the text on the clipboard")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.wait()


def paste_into(s, p, procedure, name, text):
    """Clicks into a field, selects what it holds and pastes `text` over it with Ctrl+V; returns
    once the field shows the paste."""
    with Clipboard(s, text):
        before = shown(p, procedure, name)
        s.click_control(p.window(procedure=procedure, shot=False), name)
        s.key("ctrl+a")
        s.key("ctrl+v")
        wait_for(lambda: shown(p, procedure, name) != before, 10, what="the paste into %s" % name)


def full_note(p, procedure, name, room):
    """The note under a full field; it names the field's room."""
    def note():
        c = control(p.window(procedure=procedure, shot=False), name)
        return c.get("hint") if "full" in (c.get("hint") or "") else None
    hint = wait_for(note, 5, what="a note under %s that it is full" % name)
    check(hint.startswith("The field is full: it holds %d characters" % room), "the note names the room: %r" % hint)
    return hint


def shown(p, procedure, name):
    return control(p.window(procedure=procedure, shot=False), name)["text"]


def task_fields_stop_at_room(s):
    """New task: a Cyrillic sentence of 73 bytes pasted into the Description (40) shows its first 21
    characters (40 bytes) and the note, and Tab keeps them; a message of 4,620 characters pasted into the Message
    (4,096) shows its first 4,096 and the note, a key typed past it changes nothing; OK stores what
    the form showed."""
    p, frame = first_start(s)
    menu(s, p, frame, "File", "New", "Task...")
    f = choose_tab(s, p, "?Tab:Basics")
    s.click_control(f, "?SCH:TaskType:Message")
    paste_into(s, p, FORM, "?SCH:Description", MEETING)
    hint = full_note(p, FORM, "?SCH:Description", 40)
    s.shoot("a Cyrillic paste stops at the Description's room", 0)
    check("A to Z" in hint, "the note says a letter beyond A to Z takes more room: %r" % hint)
    want = cut(MEETING, 40)
    check(want == "Совещание отдела прод", "worked by hand: 19 letters and 2 blanks fill 40 bytes: %r" % want)
    check(shown(p, FORM, "?SCH:Description") == want,
          "the Description shows %r, not %r" % (shown(p, FORM, "?SCH:Description"), want))
    s.key("Tab")
    wait_for(lambda: shown(p, FORM, "?SCH:Description").strip() == want, 5,
             what="the Description to keep its 20 letters after Tab, it shows %r" % shown(p, FORM, "?SCH:Description"))

    lines = ["Line %03d of the weekly notes for the sales team, read them aloud.\n" % n for n in range(1, 71)]
    message = "".join(lines)
    check(len(message) == 4620, "the message is 4,620 characters long: %d" % len(message))
    choose_tab(s, p, "?Tab:Message")
    paste_into(s, p, FORM, "?SCH:Message", message)
    full_note(p, FORM, "?SCH:Message", 4096)
    s.shoot("a long paste stops at the Message's room", 0)
    check(shown(p, FORM, "?SCH:Message") == message[:4096],
          "the Message shows its first 4,096 characters: %d shown" % len(shown(p, FORM, "?SCH:Message")))
    s.key("ctrl+End")
    s.type("X")
    full_note(p, FORM, "?SCH:Message", 4096)
    check(shown(p, FORM, "?SCH:Message") == message[:4096], "a key typed into the full Message is not taken")

    s.click_control(form(p), "?OK")
    p.gone(procedure=FORM, timeout=10)
    stored = [r for r in s.records("SCHEDULE") if r["Description"].strip() == want]
    check(len(stored) == 1, "the task is stored with the 20 letters shown: %s" %
          [r["Description"] for r in s.records("SCHEDULE")])
    check(stored[0]["Message"].rstrip() == message[:4096].rstrip(),
          "the stored Message is the 4,096 characters shown: %d stored" % len(stored[0]["Message"]))


def notes_stop_at_room(s):
    """A to-do's Notes (4,096 bytes) take a Cyrillic paste of 5,180 bytes up to their room, at a
    whole letter, with the note; a contact's Notes (1,024) holding 1,020 characters take four more
    typed letters of five. Each stores what it shows."""
    p, frame = first_start(s)
    menu(s, p, frame, "View", "To Do List")
    s.click_control(p.window(procedure="BrowseToDoList"), "?Insert")
    todo = p.window(procedure="UpdateTodo")
    s.type_into(todo, "?TDO:ToDo", "Read the notes")
    s.key("Tab")
    tab = control(p.window(procedure="UpdateTodo", shot=False), "?Tab:Notes")
    s.click(tab["x"] + tab["w"] // 2, tab["y"] + tab["h"] // 2)
    notes = "Заметки к совещанию " * 140
    check(len(notes.encode("utf-8")) == 5180, "the notes are 5,180 bytes: %d" % len(notes.encode("utf-8")))
    paste_into(s, p, "UpdateTodo", "?TDO:Notes", notes)
    full_note(p, "UpdateTodo", "?TDO:Notes", 4096)
    want = cut(notes, 4096)
    check(shown(p, "UpdateTodo", "?TDO:Notes") == want,
          "the Notes show their first %d bytes at a whole letter: %d characters shown, %d wanted" %
          (len(want.encode()), len(shown(p, "UpdateTodo", "?TDO:Notes")), len(want)))
    s.click_control(p.window(procedure="UpdateTodo", shot=False), "?OK")
    p.gone(procedure="UpdateTodo")
    stored = [r for r in s.records("TODO") if r["ToDo"].strip() == "Read the notes"]
    check(len(stored) == 1 and stored[0]["Notes"].rstrip() == want.rstrip(),
          "the to-do stores the notes shown: %s" % [len(r["Notes"]) for r in stored])

    menu(s, p, frame, "View", "Contacts")
    s.click_control(p.window(procedure="BrowseContacts"), "?Insert")
    c = p.window(procedure="UpdateContacts")
    s.type_into(c, "?C_:LastName", "Lindqvist")
    s.key("Tab")
    tab = control(p.window(procedure="UpdateContacts", shot=False), "?Tab:Notes")
    s.click(tab["x"] + tab["w"] // 2, tab["y"] + tab["h"] // 2)
    text = "Met at the fair. " * 60  # 1,020 characters
    paste_into(s, p, "UpdateContacts", "?C_:Notes", text)
    s.key("ctrl+End")
    s.type("Again")
    full_note(p, "UpdateContacts", "?C_:Notes", 1024)
    want = text + "Agai"
    check(shown(p, "UpdateContacts", "?C_:Notes") == want,
          "the contact's Notes take 1,024 characters: %d shown" % len(shown(p, "UpdateContacts", "?C_:Notes")))
    s.click_control(p.window(procedure="UpdateContacts", shot=False), "?OK")
    p.gone(procedure="UpdateContacts")
    stored = [r for r in s.records("CONTACT") if r["LastName"].strip() == "Lindqvist"]
    check(len(stored) == 1 and stored[0]["Notes"] == want,
          "the contact stores the notes shown: %s" % [len(r["Notes"]) for r in stored])


def cyrillic_lock_password(s):
    """Options > Security: a system-lock password of 20 Cyrillic letters (40 bytes), pasted into
    both entries, is stored whole. Asked for it, the prompt refuses its first 16 letters and the
    same letters in small case, and opens for the password itself. (Pasted: the test display has
    no Cyrillic keyboard to type them with.)"""
    p, frame = first_start(s)
    open_settings(s, p, frame)
    setup_tab(s, p, "Setup", "?Tab:Security")
    s.click_control(p.window(procedure="Setup", shot=False), "?GLO:SystemLocked")
    wait_for(lambda: control(p.window(procedure="Setup", shot=False), "?GLO:SystemLocked")["checked"], 5,
             what="System Locked to be checked")
    for name in ("?Password", "?Confirm"):
        paste_into(s, p, "Setup", name, PASSWORD)
        check(shown(p, "Setup", name) == PASSWORD, "%s holds the 20 letters: %r" % (name, shown(p, "Setup", name)))
    s.key("Tab")
    s.click_control(p.window(procedure="Setup", shot=False), "?OK")
    p.gone(procedure="Setup")
    stored = [r["DataValue"].strip() for r in s.records("CONFIGURATION") if r["DataType"].strip() == "SysPwd"]
    check(stored == [PASSWORD], "the password is stored whole: %r" % stored)

    menu(s, p, frame, "File", "Options...")
    for wrong in (PASSWORD[:16], PASSWORD.lower()):
        p.window(procedure=PROMPT)
        paste_into(s, p, PROMPT, "?Password", wrong)
        s.key("Return")
        denied = p.window(title="Access Denied")
        s.key("Return", window=denied)
        p.gone(title="Access Denied")
        wait_for(lambda: shown(p, PROMPT, "?Password") == "", 5, what="the refused entry to be emptied")
        check(not [w for w in p.windows() if w["procedure"].lower() == "setup"],
              "%r opens nothing" % wrong)
    paste_into(s, p, PROMPT, "?Password", PASSWORD)
    s.key("Return")
    p.gone(procedure=PROMPT)
    settings = p.window(procedure="Setup")
    s.click_control(settings, "?Cancel")
    p.gone(procedure="Setup")


def todo_transfer_past_room(s):
    """A to-do of Cyrillic text (73 bytes; a task's Description holds 40) with notes of 4,093
    bytes (the message they make, 4,107; a task's Message holds 4,096), "Transfer to Schedule":
    before any form opens a box names both, with their sizes in bytes and what a task would keep,
    and says the to-do keeps its whole text. No opens nothing and stores nothing; Yes opens the
    message wizard with the first parts, cut at a whole letter, and OK stores them; the to-do
    still holds all of its text."""
    p, frame = first_start(s)
    menu(s, p, frame, "View", "To Do List")
    s.click_control(p.window(procedure="BrowseToDoList"), "?Insert")
    paste_into(s, p, "UpdateTodo", "?TDO:ToDo", MEETING)
    check(shown(p, "UpdateTodo", "?TDO:ToDo") == MEETING, "the to-do takes the 73 bytes whole (it holds 80)")
    s.key("Tab")
    tab = control(p.window(procedure="UpdateTodo", shot=False), "?Tab:Notes")
    s.click(tab["x"] + tab["w"] // 2, tab["y"] + tab["h"] // 2)
    notes = "Заметки к совещанию " * 110 + "итог встречи"
    check(len(notes.encode("utf-8")) == 4093, "the notes are 4,093 bytes: %d" % len(notes.encode("utf-8")))
    paste_into(s, p, "UpdateTodo", "?TDO:Notes", notes)
    check(shown(p, "UpdateTodo", "?TDO:Notes") == notes, "the notes fit their 4,096 bytes whole")
    s.click_control(p.window(procedure="UpdateTodo", shot=False), "?OK")
    p.gone(procedure="UpdateTodo")
    todo = lambda: [r for r in s.records("TODO") if r["ToDo"].strip() == MEETING]
    check(len(todo()) == 1 and todo()[0]["Notes"] == notes, "the to-do is stored whole")

    # The message the task would get: the notes, the priority, line breaks between.
    message = notes + "\r\nPriority 5\r\n"
    check(len(message.encode("utf-8")) == 4107, "worked by hand: the message is 4,107 bytes")
    want = {"description": cut(MEETING, 40), "message": cut(message, 4096)}
    check(want["description"] == "Совещание отдела прод", "worked by hand: 40 bytes hold 21 letters and blanks")
    expected = ["The to-do's text has 73 characters; a task's Description holds 40 and would keep the first 40.",
                "The message made of its notes has 4107 characters; a task's Message holds 4096 and would keep the "
                "first 4096.",
                "(A letter beyond A to Z counts as two or more.)",
                "The to-do keeps its whole text.  Go on with the first part?"]

    for answer in ("No", "Yes"):
        box = transfer_todo(s, p, MEETING[:20])
        check(box is not None, "a box asks before the task form opens")
        check(not [w for w in p.windows(procedure=FORM) if w["procedure"] == FORM], "no task form behind the box")
        said = box_text(box)
        for line in expected:
            check(line in said, "the box says %r: %r" % (line, said))
        press_in_box(s, p, box, answer)
        if answer == "No":
            p.window(procedure="BrowseToDoList")
            check(not [w for w in p.windows(procedure=FORM) if w["procedure"] == FORM], "No opens no task form")
            check(not s.records("SCHEDULE"), "No stores no task")

    f = form(p, shot=True)
    check(f["title"].startswith("Display Message Wizard"), "the message wizard opens: %r" % f["title"])
    description = control(f, "?SCH:Description")["text"]
    check(description.strip() == want["description"],
          "the form shows the Description's first 40 bytes: %r, not %r" % (description, want["description"]))
    s.click_control(f, "?OK")
    p.gone(procedure=FORM, timeout=10)
    stored = [r for r in s.records("SCHEDULE") if r["Description"].strip() == want["description"]]
    check(len(stored) == 1, "the task is stored once with the first part: %s" %
          [r["Description"] for r in s.records("SCHEDULE")])
    check(stored[0]["Message"].rstrip() == want["message"].rstrip(),
          "the stored Message is the message's first 4,096 bytes: %d bytes stored" %
          len(stored[0]["Message"].encode("utf-8")))
    check(len(todo()) == 1 and todo()[0]["Notes"] == notes, "the to-do keeps its whole text and notes")


def todo_transfer_past_room_german(s):
    """The same on a German desktop (de_DE.UTF-8)."""
    s.env["LANG"] = "de_DE.UTF-8"
    todo_transfer_past_room(s)


def full_note_lets_clicks_through(s):
    """A contact's first address line (40 characters) typed past its room shows the note under it,
    over the second line. A click where the note stands, on the second line, puts the caret there:
    what is typed next goes into the second line, and the note goes. OK stores both lines."""
    p, frame = first_start(s)
    menu(s, p, frame, "View", "Contacts")
    s.click_control(p.window(procedure="BrowseContacts"), "?Insert")
    c = p.window(procedure="UpdateContacts")
    s.type_into(c, "?C_:LastName", "Lindqvist")
    line1 = "Storgatan 12, third floor, door on left!"
    check(len(line1) == 40, "the first line fills its 40 characters: %d" % len(line1))
    s.type_into(p.window(procedure="UpdateContacts", shot=False), "?C_:AddressLine1", line1 + "X")
    full_note(p, "UpdateContacts", "?C_:AddressLine1", 40)
    s.shoot("the note under the full first address line", 0)
    w = p.window(procedure="UpdateContacts", shot=False)
    first, second = control(w, "?C_:AddressLine1"), control(w, "?C_:AddressLine2")
    # The note stands from just under the first line, at its left edge: the point clicked, on the
    # second line, lies under it.
    x, y = first["x"] + 10, first["y"] + first["h"] + 6
    check(second["x"] <= x < second["x"] + second["w"] and second["y"] <= y < second["y"] + second["h"],
          "the point under the note is on the second line: %s, %s" % ((x, y), second))
    check("full" in (control(w, "?C_:AddressLine1").get("hint") or ""), "the note still shows as the click comes")
    s.click(x, y)
    wait_for(lambda: focused_name(p) == "?C_:AddressLine2", 5,
             what="the second address line to take the focus, it is on %s" % focused_name(p))
    s.type("Box 7")
    wait_for(lambda: shown(p, "UpdateContacts", "?C_:AddressLine2") == "Box 7", 5,
             what="the second line to show what was typed, it shows %r" % shown(p, "UpdateContacts", "?C_:AddressLine2"))
    check(shown(p, "UpdateContacts", "?C_:AddressLine1") == line1, "the first line keeps its 40 characters")
    s.click_control(p.window(procedure="UpdateContacts", shot=False), "?OK")
    p.gone(procedure="UpdateContacts")
    stored = [r for r in s.records("CONTACT") if r["LastName"].strip() == "Lindqvist"]
    check(len(stored) == 1 and stored[0]["AddressLine1"].strip() == line1 and
          stored[0]["AddressLine2"].strip() == "Box 7",
          "the contact stores both lines: %s" % [(r["AddressLine1"], r["AddressLine2"]) for r in stored])


def focused_name(p):
    w = p.window(procedure="UpdateContacts", shot=False)
    names = [c.get("name") for c in w["controls"] if c.get("focused") and c.get("visible")]
    return names[0] if names else None
