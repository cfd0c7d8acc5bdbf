"""The system lock as a user meets it: the Password Required box taken by the keyboard, kept in
front of the frame it holds, and the window it lets through opened in front."""

import time

from harness import check, control, wait_for
from journeys.common import FRAME, TRAY_ICON_CLASS, bar_item, click_box, menu
from journeys.common import first_start
from journeys.records import choose_tab as setup_tab
from journeys.records import open_settings
from journeys.tasks import LIST

PROMPT = "fPasswordValidation"
HOT_KEY_FORM = "UpdateHotKeys"


def lock_system(s, p, frame, password="Open Sesame"):
    """Options > Security: the system locked with a password."""
    w = open_settings(s, p, frame)
    w = setup_tab(s, p, "Setup", "?Tab:Security")
    s.click_control(w, "?GLO:SystemLocked")
    wait_for(lambda: control(p.window(procedure="Setup", shot=False), "?GLO:SystemLocked")["checked"], 5,
             what="System Locked to be checked")
    s.type_into(p.window(procedure="Setup", shot=False), "?Password", password)
    s.type_into(p.window(procedure="Setup", shot=False), "?Confirm", password)
    s.key("Tab")
    s.click_control(p.window(procedure="Setup", shot=False), "?OK")
    p.gone(procedure="Setup")


def wrong_password_refused(s):
    """With the system locked, File > Options... asks for the password. A wrong one typed and
    Enter: the box says so and, once that is answered by Enter, the password box is still there
    with its entry emptied and the settings stay closed; the right password typed there with Enter
    opens them. A wrong password and then Cancel lets nothing through."""
    p, frame = first_start(s)
    lock_system(s, p, frame)

    menu(s, p, frame, "File", "Options...")
    box = p.window(procedure=PROMPT)
    check(box["title"] == "Password Required", "the lock asks for the password: %r" % box["title"])
    s.type_into(box, "?Password", "Open Sesam")
    s.key("Return")
    denied = p.window(title="Access Denied")
    said = " ".join(c.get("text", "") for c in denied["controls"])
    check("The password you have entered is incorrect." in said, "the box says why: %r" % said)
    s.key("Return", window=denied)
    p.gone(title="Access Denied")
    box = p.window(procedure=PROMPT)
    check(control(box, "?Password").get("text", "") == "", "the entry is emptied for a second try: %r" %
          control(box, "?Password").get("text"))
    check(not [w for w in p.windows() if w["procedure"].lower() == "setup"], "a refused password opens no settings")
    s.type_into(box, "?Password", "Open Sesame")
    s.key("Return")
    p.gone(procedure=PROMPT)
    settings = p.window(procedure="Setup")
    s.click_control(settings, "?Cancel")
    p.gone(procedure="Setup")

    menu(s, p, frame, "File", "Options...")
    box = p.window(procedure=PROMPT)
    s.type_into(box, "?Password", "wrong")
    s.key("Return")
    denied = p.window(title="Access Denied")
    s.key("Return", window=denied)
    p.gone(title="Access Denied")
    s.click_control(p.window(procedure=PROMPT), "?Cancel")
    p.gone(procedure=PROMPT)
    time.sleep(1)
    check(not [w for w in p.windows() if w["procedure"].lower() == "setup"], "Cancel after a wrong password opens no settings")


def xid(w):
    return int(str(w["winid"]), 0)


def prompt_holds_the_frame(s):
    """With the system locked, the Password Required box that Reschedule All asks with is the top
    window, with the keys; a click on the frame's title bar leaves it there, and New in the schedule
    list meanwhile opens no second box, nor does a right click on the tray icon (it opens no popup and
    brings the box in front). Cancelled, it lets nothing through. Then the toolbar's Hot
    Key asks again: the password and "Unlock system for session" with Enter open the New Hot Key
    form as the top window with the keys, and a click on the frame's title bar leaves the form in
    front of the frame."""
    p, frame = first_start(s)
    lock_system(s, p, frame)
    frame = s.with_x_geometry(p.window(procedure=FRAME, shot=False))
    title_bar = (frame["fx"] + frame["fw"] // 3, frame["fy"] + (frame["vy"] - frame["fy"]) // 2)

    def top_with_keys(w, what):
        """`w` is the top window of the screen and holds the keyboard's focus."""
        def holds():
            return s.top_window() == xid(w) and s.focus_window() == xid(w)
        try:
            wait_for(holds, 5, interval=0.1)
        except Exception:
            pass  # said below, with what is on top and what has the keys
        s.shoot(what.replace(" ", "-"), 0)
        check(holds(), "%s is the top window with the keys: top %#x, focus %#x, %s %#x, stacking %s" %
              (what, s.top_window(), s.focus_window(), what, xid(w), s.program_windows_stacked()))

    s.click_control(p.window(procedure=LIST), "?RescheduleAll")
    box = p.window(procedure=PROMPT)
    top_with_keys(box, "the password box")
    check(not (box["fx"] <= title_bar[0] < box["fx"] + box["fw"] and box["fy"] <= title_bar[1] < box["fy"] + box["fh"]),
          "the frame's title bar shows beside the box at %d,%d" % title_bar)
    s.click(*title_bar)
    time.sleep(0.5)  # the window manager acts on the click
    top_with_keys(p.window(procedure=PROMPT, shot=False), "the password box after a click on the frame")
    # New in the schedule list while the box waits: the frame is held, no second box opens.
    new = control(p.window(procedure=LIST, shot=False), "?Insert")
    s.click(new["x"] + new["w"] // 2, new["y"] + new["h"] // 2)
    time.sleep(1.5)
    boxes = [w for w in p.windows(procedure=PROMPT) if w["procedure"] == PROMPT]
    check(len(boxes) == 1, "one password box after New was clicked meanwhile: %d" % len(boxes))
    check(not [w for w in p.windows(procedure="UpdateSchedule")
               if w["procedure"] == "UpdateSchedule"], "the held frame opened no task form")
    # The tray icon's popup meanwhile: its commands are held as the frame's are, and the click
    # brings the box in front. Where a popup comes up all the same, its Reschedule All is chosen,
    # as a user would.
    # The icon's own window, where X shows it: in trayer, or in icewm's own tray, which holds it there.
    icon = s.with_x_geometry(wait_for(lambda: p.windows(cls=TRAY_ICON_CLASS), 15,
                                      what="the program's tray icon")[0])
    s.click(icon["vx"] + icon["vw"] // 2, icon["vy"] + icon["vh"] // 2, button=3)
    time.sleep(1.5)
    popups = [w for w in p.windows(cls="QMenu") if w["class"] == "QMenu" and w.get("visible", True)]
    if popups:
        s.shoot("tray-popup-while-the-box-waits", 0)
        item = control(popups[-1], "Reschedule All")
        s.click(item["x"] + item["w"] // 2, item["y"] + item["h"] // 2)
        try:  # a second box comes up once the frame is back from its work
            wait_for(lambda: len([w for w in p.windows(procedure=PROMPT)
                                  if w["procedure"] == PROMPT]) > 1, 8, interval=0.2)
        except Exception:
            pass  # told below
    boxes = [w for w in p.windows(procedure=PROMPT) if w["procedure"] == PROMPT]
    check(len(boxes) == 1, "one password box after the tray popup was used meanwhile: %d" % len(boxes))
    check(not popups, "the tray icon's popup opened while the box held the frame")
    top_with_keys(p.window(procedure=PROMPT, shot=False), "the password box after a click on the tray icon")
    s.click_control(p.window(procedure=PROMPT, shot=False), "?Cancel")
    p.gone(procedure=PROMPT)
    time.sleep(1)
    check(not [w for w in p.windows() if w["procedure"] in (PROMPT, "RescheduleAllTasks:GetDate", "UpdateSchedule")],
          "a cancelled box lets nothing through: %s" % p.describe())

    s.activate(frame)
    click_box(s, bar_item(p.window(procedure=FRAME, shot=False), "Hot Key"))
    box = p.window(procedure=PROMPT)
    top_with_keys(box, "the password box of Hot Key")
    s.type("Open Sesame")
    s.click_control(p.window(procedure=PROMPT, shot=False), "?Unlock")
    wait_for(lambda: control(p.window(procedure=PROMPT, shot=False), "?Unlock")["checked"], 5,
             what="Unlock system for session to be checked")
    s.key("Return")
    p.gone(procedure=PROMPT)
    form = p.window(procedure=HOT_KEY_FORM)
    top_with_keys(form, "the New Hot Key form")
    s.click(*title_bar)
    time.sleep(0.5)
    order = s.program_windows_stacked()
    s.shoot("hot-key-form-after-a-click-on-the-frame", 0)
    check(xid(form) in order and xid(frame) in order and order.index(xid(form)) > order.index(xid(frame)),
          "the form stays in front of the frame after a click on the frame: %s (form %#x, frame %#x)" %
          (order, xid(form), xid(frame)))
    s.key("Escape", window=p.window(procedure=HOT_KEY_FORM, shot=False))
    p.gone(procedure=HOT_KEY_FORM)
