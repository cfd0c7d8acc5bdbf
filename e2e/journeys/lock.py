"""The system lock as a user meets it: the Password Required box taken by the keyboard."""

from harness import check, control, wait_for
from journeys.common import menu
from journeys.common import first_start
from journeys.records import choose_tab as setup_tab
from journeys.records import open_settings

PROMPT = "fPasswordValidation"


def wrong_password_refused(s):
    """With the system locked, File > Options... asks for the password. A wrong one typed and
    Enter: the box says so and, once that is answered by Enter, the password box is gone and the
    settings stay closed; choosing Options again asks again, and the right password with Enter
    opens them."""
    p, frame = first_start(s)
    w = open_settings(s, p, frame)
    w = setup_tab(s, p, "Setup", "?Tab:Security")
    s.click_control(w, "?GLO:SystemLocked")
    wait_for(lambda: control(p.window(procedure="Setup", shot=False), "?GLO:SystemLocked")["checked"], 5,
             what="System Locked to be checked")
    s.type_into(p.window(procedure="Setup", shot=False), "?Password", "Open Sesame")
    s.type_into(p.window(procedure="Setup", shot=False), "?Confirm", "Open Sesame")
    s.key("Tab")
    s.click_control(p.window(procedure="Setup", shot=False), "?OK")
    p.gone(procedure="Setup")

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
    p.gone(procedure=PROMPT)
    check(not [w for w in p.windows() if w["procedure"].lower() == "setup"], "a refused password opens no settings")
    menu(s, p, frame, "File", "Options...")
    box = p.window(procedure=PROMPT)
    s.type_into(box, "?Password", "Open Sesame")
    s.key("Return")
    p.gone(procedure=PROMPT)
    settings = p.window(procedure="Setup")
    s.click_control(settings, "?Cancel")
    p.gone(procedure="Setup")
