"""A hot key made in the Hot Keys list acts while a form of ov98 is open: Ctrl+Alt+J, which copies
a text to the clipboard, pressed while the Options form waits for its answer, puts the text on the
clipboard, and the form still answers and closes with its Cancel."""

import subprocess

from harness import check, control, wait_for
from journeys.common import bar_item, click_box, exit_program, first_start, menu, open_drop_list

TEXT = "Copied by the hot key"


def new_copy_hot_key(s, p, frame):
    """Hot Keys > New: Ctrl+Alt+J copies TEXT to the clipboard."""
    click_box(s, bar_item(frame, "Hot Keys"))
    s.click_control(p.window(procedure="BrowseHotKeys"), "?Insert")
    form = "UpdateHotKeys"
    s.click_control(p.window(procedure=form), "?Control")
    s.click_control(p.window(procedure=form, shot=False), "?Alt")
    open_drop_list(s, p, p.window(procedure=form, shot=False), "?Key")  # the letter then chooses its key
    s.key("j")
    s.key("Return")
    wait_for(lambda: control(p.window(procedure=form, shot=False), "?Key")["text"] == "J", 5, what="the key J chosen")
    s.type_into(p.window(procedure=form, shot=False), "?HOT:Description", "Copy the text")
    s.click_control(p.window(procedure=form, shot=False), "?Next")
    s.click_control(p.window(procedure=form), "?HOT:TextType:Radio2")
    s.type_into(p.window(procedure=form, shot=False), "?HOT:Text", TEXT)
    s.click_control(p.window(procedure=form, shot=False), "?OK")
    p.gone(procedure=form)
    keys = s.records("SYSHOTKEYS")
    check([k for k in keys if k["HotKey"] == "Ctrl-Alt-J" and k["TextType"] == "Copy" and k["Text"] == TEXT],
          "the hot key was stored: %s" % keys)
    s.click_control(p.window(procedure="BrowseHotKeys", shot=False), "?Close")
    p.gone(procedure="BrowseHotKeys")


def clipboard(s):
    r = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=s.env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=5)
    return r.stdout.decode(errors="replace")


def run(s):
    p, frame = first_start(s)
    new_copy_hot_key(s, p, frame)
    menu(s, p, frame, "File", "Options...")
    p.window(procedure="Setup")
    s.key("ctrl+alt+j")
    wait_for(lambda: clipboard(s) == TEXT, 10, what="the hot key's text on the clipboard while Options is open")
    s.click_control(p.window(procedure="Setup"), "?Cancel")
    p.gone(procedure="Setup")
    exit_program(s, p)
