"""The mail sender (tessel) started on a stored message that names no recipient: its compose window
opens; the recipient and subject typed there are sent through the sendmail interface (a recording
stand-in named by OV_SENDMAIL), and the run ends with 0. Cancel on the next message sends nothing,
ends the run with 1 and leaves "Cancelled." in TESSEL.LOG; Send without a recipient is refused
with a message and the window stays."""

import configparser
import os
import stat
import subprocess

from harness import check, control, wait_for
from journeys.companion_keys import answer_box

# Each message is written under another name and renamed once whole: the journey reads a mail
# as soon as its name is there.
RECORDER = """#!/bin/sh
n=$(ls "%(folder)s" | grep -c '^mail-')
cat > "%(folder)s/part-$n" && mv "%(folder)s/part-$n" "%(folder)s/mail-$n"
"""


def recording_sendmail(s):
    folder = os.path.join(s.home, "sent")
    os.makedirs(folder)
    program = os.path.join(s.home, "sendmail")
    with open(program, "w") as f:
        f.write(RECORDER % {"folder": folder})
    os.chmod(program, stat.S_IRWXU)
    return program, folder


def sent(folder):
    return [open(os.path.join(folder, n), encoding="utf-8", errors="replace").read() for n in sorted(os.listdir(folder))
            if n.startswith("mail-")]


def header(mail, name):
    for line in mail.split("\n\n", 1)[0].splitlines():
        if line.lower().startswith(name.lower() + ":"):
            return line.split(":", 1)[1].strip()
    return None


def tessel_log(s):
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.optionxform = str
    ini.read(os.path.join(s.data, "TESSEL.LOG"))
    return ini


def run(s):
    fill = subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "messages", "2"], env=s.env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    check(fill.returncode == 0, "e2e_fill: %s" % fill.stdout.decode(errors="replace"))
    program, folder = recording_sendmail(s)
    env = {"OV_SENDMAIL": program}

    # Message 1: completed and sent.
    p = s.start("tessel", "1", cwd=s.data, env=env)
    w = p.window(procedure="ComposeMessage")
    check(w["title"] == "Filled message number 1", "the window is titled by the subject: %r" % w["title"])
    check(control(w, "?To")["text"] == "", "no recipient is offered: %r" % control(w, "?To")["text"])
    check(control(w, "?Text")["text"].startswith("Filled message number 1"),
          "the message's text is shown: %r" % control(w, "?Text")["text"])
    s.type_into(w, "?To", "Ann Lee <ann@example.org>")
    s.type_into(w, "?Subject", "Minutes of Monday")
    s.shoot_window(p.window(procedure="ComposeMessage", shot=False))
    s.click_control(w, "?Send")
    code = p.wait_exit(30)
    check(code == 0, "tessel ended with %s after Send; its output:\n%s" % (code, p.output()))
    mails = sent(folder)
    check(len(mails) == 1, "one message went to sendmail: %d" % len(mails))
    check(header(mails[0], "To") == "Ann Lee <ann@example.org>", "To: %r" % header(mails[0], "To"))
    check(header(mails[0], "Subject") == "Minutes of Monday", "Subject: %r" % header(mails[0], "Subject"))
    check("Filled message number 1" in mails[0], "the text went with it:\n%s" % mails[0])
    check(tessel_log(s).get("MAPILog", "MAPISENDMAIL(1)", fallback="") == "Successful",
          "TESSEL.LOG says the send succeeded: %s" % dict(tessel_log(s).items("MAPILog")))
    sent_on = [r.get("LastDateSent") for r in s.records("MESSAGES") if r.get("EmailID") == "1"]
    check(sent_on and sent_on[0] not in ("", "0"), "message 1 is marked sent: %s" % sent_on)

    # Message 2: Send with no recipient is refused and the window stays; then an address typed and
    # Cancel.
    p = s.start("tessel", "2", cwd=s.data, env=env)
    w = p.window(procedure="ComposeMessage")
    s.key("alt+s", window=w)
    answer_box(s, p, "Enter at least one recipient.")
    check(p.running(), "the window stays after the refusal")
    s.type_into(p.window(procedure="ComposeMessage"), "?To", "bob@example.org")
    s.click_control(p.window(procedure="ComposeMessage", shot=False), "?Cancel")
    code = p.wait_exit(30)
    check(code == 1, "tessel ended with %s after Cancel (1 expected); its output:\n%s" % (code, p.output()))
    check(len(sent(folder)) == 1, "nothing more went to sendmail")
    log = tessel_log(s)
    outcome = [v for k, v in log.items("MAPILog") if k.startswith("MAPISENDMAIL(")]
    check(outcome == ["Cancelled."], "TESSEL.LOG says the send was cancelled: %s" % dict(log.items("MAPILog")))


def from_message_list(s):
    """In mail-client mode (Options, E-mail, "Use MAPI"), Send E-mail in the message list on a stored
    message without recipients: the scheduler's run of it starts the mail sender with its compose
    window, where the user gives the recipient and subject; the message goes out and is marked sent."""
    from journeys.common import first_start
    from journeys.records import choose_tab, open_settings
    from journeys.companion_keys import answer_box as answer
    from journeys.steps import option_on, send_stored_message

    program, folder = recording_sendmail(s)
    s.env["OV_SENDMAIL"] = program  # for the mail sender ov98 starts
    p, frame = first_start(s)
    open_settings(s, p, frame)
    w = choose_tab(s, p, "Setup", "?Tab:Email")
    s.type_into(w, "?EMAIL:SENDER", "planner@example.org")
    s.key("Tab")
    check(not control(p.window(procedure="Setup", shot=False), "?EMAIL:USEMAPI")["checked"], "Use MAPI starts off")
    option_on(s, p, "?Tab:Email", "?EMAIL:USEMAPI", "Use MAPI to be checked")
    send_stored_message(s, p, frame)
    # ov98 says the message is queued while the scheduler's run starts the mail sender, whose
    # compose window takes the focus as it opens: the box is answered once that window is there,
    # or the Return meant for the box could press the compose window's Send.
    tessel = s.attach("tessel", timeout=60)
    tessel.window(procedure="ComposeMessage")
    answer(s, p, "queued for delivery")
    w = tessel.window(procedure="ComposeMessage", shot=False)
    check(control(w, "?To")["text"] == "", "no recipient is offered: %r" % control(w, "?To")["text"])
    s.type_into(w, "?To", "Ann Lee <ann@example.org>")
    s.type_into(w, "?Subject", "Minutes of Monday")
    s.click_control(tessel.window(procedure="ComposeMessage", shot=False), "?Send")
    wait_for(lambda: sent(folder) or None, 30, what="the message to go to sendmail")
    mails = sent(folder)
    check(len(mails) == 1, "one message went to sendmail: %d" % len(mails))
    check(header(mails[0], "To") == "Ann Lee <ann@example.org>", "To: %r in\n%s" % (header(mails[0], "To"), mails[0]))
    check("Filled message number 1" in mails[0], "the text went with it:\n%s" % mails[0])
    wait_for(lambda: [r for r in s.records("MESSAGES") if r.get("EmailID") == "1" and r.get("LastDateSent") not in
                      ("", "0")] or None, 20, what="message 1 marked sent")
