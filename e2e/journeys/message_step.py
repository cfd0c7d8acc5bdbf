"""A Display Message step keeps nothing cut. In the step form the message box takes what its field
stores, 255 characters, and says so: 1,980 characters pasted show their first 255 and the note
"The field is full", and OK stores those 255 as shown. At run, a message whose variable makes it
4,543 characters long and a title of 68 characters show whole in the reminder window (they were
cut to 4,096 and 40)."""

from harness import check, control
from journeys.common import first_start
from journeys.field_room import full_note, paste_into, shown
from journeys.program_task import ITEM_FORM, item_ok, new_program_task, new_script_item
from journeys.script_text import TEXT_WINDOW, edit_as_text, execute, on_clipboard, script_steps
from journeys.tasks import choose_tab, clock_in, fill_scheduling, press_ok, task
from harness import wait_for

BASE = "The figures of the quarter, line by line, for all of the team to read."
TITLE = "Quarterly figures for the sales, purchasing and accounts teams, 2026"


def whole_message():
    """What [A] holds after the script's six "[A] [A]": worked out here, not read from the program."""
    text = BASE
    for _ in range(6):
        text = text + " " + text
    return text


def long_messages(s):
    p, frame = first_start(s)

    # The step form: a long paste stops at the field's room, and OK stores what it shows.
    new_program_task(s, p, frame, "Notes for the team")
    choose_tab(s, p, "?Tab:Script")
    new_script_item(s, p, "Display Message")
    pasted = "".join("Line %02d of the notes for the team, to be read before the meeting.\n" % n
                     for n in range(1, 31))
    check(len(pasted) == 1980, "1,980 characters pasted: %d" % len(pasted))
    paste_into(s, p, ITEM_FORM, "?Msg:Text", pasted)
    full_note(p, ITEM_FORM, "?Msg:Text", 255)
    s.shoot("the message box stops at its room", 0)
    check(shown(p, ITEM_FORM, "?Msg:Text") == pasted[:255],
          "the box shows the first 255 characters: %d shown" % len(shown(p, ITEM_FORM, "?Msg:Text")))
    s.type_into(p.window(procedure=ITEM_FORM, shot=False), "?Msg:Title", "Notes")
    s.key("Tab")
    item_ok(s, p)
    fill_scheduling(s, p, clock_in(7200)[0])
    press_ok(s, p)
    t = task(s, "Notes for the team")
    stored = [r for r in s.records("SCRIPTING") if r["ID"] == t["ID"]]
    check(len(stored) == 1 and stored[0]["DDEApplicationName"].rstrip() == pasted[:255].rstrip(),
          "the step stores the 255 characters shown: %r" % [r["DDEApplicationName"][-40:] for r in stored])

    # At run: a text of 4,543 characters and a title of 68, both whole in the reminder.
    script = 'SET A "%s"\r\n' % BASE + 'SET A "[A] [A]"\r\n' * 6 + 'DISPLAY "[A]" "%s"\r\n' % TITLE
    new_program_task(s, p, frame, "Quarterly figures")
    choose_tab(s, p, "?Tab:Script")
    clip = on_clipboard(s, script)
    try:
        w = edit_as_text(s, p)
        s.click_control(w, "?ReplaceClipboard")
        wait_for(lambda: "DISPLAY" in control(p.window(procedure=TEXT_WINDOW, shot=False), "?Text")["text"] or None,
                 10, what="the pasted script in the text box")
        s.click_control(p.window(procedure=TEXT_WINDOW, shot=False), "?OK")
        p.gone(procedure=TEXT_WINDOW, timeout=30)
    finally:
        clip.kill()
        clip.wait()
    fill_scheduling(s, p, clock_in(7200)[0])
    press_ok(s, p)
    check(len([r for r in script_steps(s) if r["ID"] == task(s, "Quarterly figures")["ID"]]) == 8,
          "the eight steps are stored")
    execute(s, p, "Quarterly figures")
    reminder = p.window(title=TITLE, timeout=60)
    want = whole_message()
    check(len(want) == 4543, "worked by hand: 70 characters doubled with a blank six times: %d" % len(want))
    check(reminder["title"] == TITLE, "the reminder's title is whole: %r" % reminder["title"])
    got = control(reminder, "?Message")["text"]
    check(got == want, "the reminder shows the whole text: %d characters of %d, ending %r" %
          (len(got), len(want), got[-40:]))
    s.shoot("the long message whole", 0)
    s.click_control(reminder, "?Close")
    p.gone(title=TITLE, timeout=10)


def long_messages_german(s):
    """The same on a German desktop (de_DE.UTF-8)."""
    s.env["LANG"] = "de_DE.UTF-8"
    long_messages(s)
