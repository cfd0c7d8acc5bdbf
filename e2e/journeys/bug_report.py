"""Help > Bug Report while its clock ticks: what the user types keeps, across the window's
timer, and Send mails it whole."""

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
