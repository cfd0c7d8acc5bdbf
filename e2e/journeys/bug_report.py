"""Help > Bug Report while its clock ticks: what the user types keeps, across the window's
timer, and Send mails it whole."""

import json
import time

from harness import check, control, wait_for
from journeys.common import exit_program, first_start, menu
from journeys.mail_task import mail_options, smtp_server

WINDOW = "BugReport"


def clock(p):
    return control(p.window(procedure=WINDOW, shot=False), "?CurrentTime")["text"]


def typed_across_ticks(s):
    """"Hello" typed one letter per tick of the window's timer is kept whole and sent whole."""
    sink, server = smtp_server(s)
    try:
        p, frame = first_start(s)
        mail_options(s, p, frame, "127.0.0.1:%d" % server.port)
        menu(s, p, frame, "Help", "Bug Report")
        w = p.window(procedure=WINDOW)
        wait_for(lambda: clock(p).strip(), 10, what="the bug report's clock to show the time")
        s.click_control(w, "?ReportText")
        for letter in "Hello":
            before = clock(p)
            s.type(letter)
            wait_for(lambda: clock(p) != before, 10, what="a tick of the bug report's timer")
        kept = control(p.window(procedure=WINDOW), "?ReportText")["text"]
        check(kept == "Hello", "the comment box keeps what was typed across the ticks: %r" % kept)
        sender = control(p.window(procedure=WINDOW, shot=False), "?EMAIL:SENDER")["text"].strip()
        check(sender == "planner@example.org", "the sender shows as set: %r" % sender)
        s.click_control(p.window(procedure=WINDOW, shot=False), "?Send")
        p.gone(procedure=WINDOW)
        mails = wait_for(lambda: list(sink.mails), 20, what="the bug report at the mail server")
        check(len(mails) == 1, "one mail: %d" % len(mails))
        check("Hello" in mails[0][2], "the mail holds the typed comment whole")
        exit_program(s, p, frame)
    finally:
        server.stop()


def close_asks_when_typed(s):
    """Close on a bug report with text typed asks first: No keeps the window and the text, Yes
    closes it; with nothing typed Close closes at once."""
    p, frame = first_start(s)
    menu(s, p, frame, "Help", "Bug Report")
    w = p.window(procedure=WINDOW)
    s.click_control(w, "?Close")
    p.gone(procedure=WINDOW)

    menu(s, p, p.window(procedure="Main", shot=False), "Help", "Bug Report")
    w = p.window(procedure=WINDOW)
    s.click_control(w, "?ReportText")
    s.type("It froze")
    s.click_control(p.window(procedure=WINDOW, shot=False), "?Close")
    box = p.window(cls="QMessageBox", timeout=10)
    check("Close without sending the bug report?" in json.dumps(box), "Close asks before the typed report is lost: %s" % box)
    s.key("n", window=box)
    wait_for(lambda: not p.windows(cls="QMessageBox"), 10, what="the question to close")
    time.sleep(1)
    kept = control(p.window(procedure=WINDOW), "?ReportText")["text"]
    check(kept == "It froze", "No keeps the window with its text: %r" % kept)
    s.click_control(p.window(procedure=WINDOW, shot=False), "?Close")
    box = p.window(cls="QMessageBox", timeout=10)
    s.key("y", window=box)
    p.gone(procedure=WINDOW)
    exit_program(s, p)
