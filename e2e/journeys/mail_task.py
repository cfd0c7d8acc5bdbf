"""An e-mail task as a new user makes one: the server set in the options, the task from File > New >
E-mail Task..., run by the scheduler through an SMTP server on the loopback; its result in the
schedule list and in the event log, whose viewer shows whole lines on a small screen."""

import datetime
import os
import socket
import threading

from harness import check, control, wait_for
from journeys.common import first_start, menu
from journeys.records import choose_tab as setup_tab
from journeys.first_hour import focused, wizard_page
from journeys.tasks import LIST, clock_in, form, seconds_until, task, type_start_date

SMALL_SCREEN = "1024x768x24"


class Sink:
    """An SMTP server's handler that keeps what it was given."""

    def __init__(self):
        self.mails, self.lock = [], threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.mails.append((envelope.mail_from, list(envelope.rcpt_tos),
                               envelope.content.decode("utf-8", "replace")))
        return "250 Message accepted for delivery"


def free_port():
    with socket.socket() as k:
        k.bind(("127.0.0.1", 0))
        return k.getsockname()[1]


def smtp_server(s):
    from aiosmtpd.controller import Controller
    sink = Sink()
    # The free port may be taken by another test's server before this one binds it: another then.
    for attempt in range(5):
        server = Controller(sink, hostname="127.0.0.1", port=free_port())
        try:
            server.start()
            return sink, server
        except (OSError, RuntimeError):
            if attempt == 4:
                raise


def mail_options(s, p, frame, host):
    """File > Options...: events logged, the sender and the SMTP server typed on the E-mail page."""
    menu(s, p, frame, "File", "Options...")
    w = setup_tab(s, p, "Setup", "?Tab:History")
    if not control(w, "?LOG:ACTIVE")["checked"]:
        s.click_control(w, "?LOG:ACTIVE")
        wait_for(lambda: control(p.window(procedure="Setup", shot=False), "?LOG:ACTIVE")["checked"], 5,
                 what="logging to be turned on")
    w = setup_tab(s, p, "Setup", "?Tab:Email")
    p.window(procedure="Setup")
    cut = [c["text"] for c in w["controls"] if c.get("visible") and c.get("text") and not c.get("fits", True)]
    check(not cut, "the E-mail page's texts show whole: %s" % cut)
    s.type_into(w, "?EMAIL:SENDER", "planner@example.org")
    s.type_into(w, "?EMAIL:HOST", host)
    s.key("Tab")
    s.click_control(p.window(procedure="Setup", shot=False), "?OK")
    p.gone(procedure="Setup")


def listed(p, description):
    """The schedule list's row of a task, as {header: cell}."""
    for c in p.window(procedure=LIST, shot=False)["controls"]:
        if "headers" not in c or not c.get("visible"):
            continue
        heads = [h.strip().lstrip("<>") for h in c["headers"]]
        for r in c.get("rows", []):
            if any(description in cell for cell in r["cells"]):
                return dict(zip(heads, [cell.strip() for cell in r["cells"]]))
    return None


def mail_task(s, p, frame, description, attachment=None):
    """File > New > E-mail Task...: a task that mails the figures once, in about 45 seconds; returns
    the time it is due ("HH:MM")."""
    menu(s, p, frame, "File", "New", "E-mail Task...")
    f = form(p, shot=True)
    s.type_into(f, "?SCH:Description", description)
    s.click_control(form(p), "?Next")
    f = wizard_page(p, "?Tab:Email")
    form(p, shot=True)
    s.type_into(f, "?M_:EmailTo", "boss@example.org")
    s.type_into(form(p), "?M_:Subject", "Figures for the week")
    if attachment:
        s.type_into(form(p), "?M_:Attachment", attachment)
    s.click_control(form(p), "?Next")
    f = wizard_page(p, "?Tab:MailBody")
    s.type_into(f, "?M_:Message", "The figures are in the usual place.")
    form(p, shot=True)
    s.click_control(form(p), "?Next")
    f = wizard_page(p, "?Tab:Scheduling")
    s.click_control(f, "?SCH:ScheduleType:Once")
    due, _ = clock_in(45)
    s.type_into(form(p), "?SCH:Time", due)
    s.key("Tab")
    if seconds_until(due) < -60:  # the time ahead lies past midnight: it is tomorrow's
        type_start_date(s, p, datetime.datetime.now(datetime.timezone.utc).date() + datetime.timedelta(days=1))
    form(p, shot=True)
    s.click_control(form(p), "?OK")
    p.gone(procedure="UpdateSchedule", timeout=10)
    return due


def event_log_lines(s, p, frame):
    """View > Event Log: the lines its viewer shows; the viewer is closed again."""
    menu(s, p, frame, "View", "Event Log")
    dialog = p.window(title="Select LOG file")
    s.key("Return", window=dialog)
    p.gone(title="Select LOG file")
    viewer = wait_for(lambda: (lambda v: v if v.get("front") and focused(v) else None)(
        p.window(procedure="ViewAscii:Log", shot=False)), 5, what="the event log viewer in front with the focus")
    s.shoot("event log in front", 0)
    lines = [r["cells"][0] for r in control(viewer, "?List").get("rows", [])]
    s.key("Escape")
    p.gone(procedure="ViewAscii:Log", timeout=5)
    return lines


def missing_attachment(s):
    """An e-mail task whose attachment file is not there when it runs: nothing reaches the server,
    the task's run is marked failed in the schedule list, and the event log names the file and
    never says "Sent"."""
    sink, server = smtp_server(s)
    try:
        p, frame = first_start(s)
        mail_options(s, p, frame, "127.0.0.1:%d" % server.port)
        gone = os.path.join(s.home, "figures-week-49.pdf")
        due = mail_task(s, p, frame, "Weekly figures", attachment=gone)
        row = wait_for(lambda: (lambda r: r if r and r.get("Last Run") else None)(listed(p, "Weekly figures")),
                       max(15, seconds_until(due) + 60), what="the task to have run; the list shows %s" %
                       listed(p, "Weekly figures"))
        check("(File not found!)" in row.get("Description", ""), "the list shows the run failed: %s" % row)
        check(not sink.mails, "nothing reached the mail server: %s" % sink.mails)
        lines = event_log_lines(s, p, frame)
        check(any(gone in line and "not found" in line for line in lines) and
              any("Could not send boss@example.org" in line for line in lines),
              "the event log names the missing file and says the mail was not sent: %s" % lines)
        check(not [line for line in lines if "Sent boss@example.org" in line], "the log never says Sent: %s" % lines)
    finally:
        server.stop()


def run(s):
    sink, server = smtp_server(s)
    try:
        p, frame = first_start(s)
        mail_options(s, p, frame, "127.0.0.1:%d" % server.port)
        due = mail_task(s, p, frame, "Weekly figures")
        mine = task(s, "Weekly figures")
        check(mine["Command"].strip().startswith("OVEMAIL"), "the task is an e-mail task: %s" % mine)

        mail = wait_for(lambda: sink.mails, max(10, seconds_until(due) + 60), what="the mail at the SMTP server")
        sender, to, content = mail[0]
        check(to == ["boss@example.org"] and "Subject: Figures for the week" in content and
              "The figures are in the usual place." in content, "the server got the mail as typed: %s" % (mail,))
        check(sender == "planner@example.org", "the mail comes from the sender set in the options: %r" % sender)

        # The schedule list: the task ran at its time (the columns at its right, scrolled to).
        h, m = (int(v) for v in due.split(":"))
        row = wait_for(lambda: (lambda r: r if r and r.get("Last Run") else None)(listed(p, "Weekly figures")), 15,
                       what="the list to show the task's last run; it shows %s" % listed(p, "Weekly figures"))
        check(row.get("Last Time", "").replace(" ", "") in ("%d:%02d" % (h, m), "%02d:%02d" % (h, m)),
              "the list shows the task last ran at %s: %s" % (due, row))

        # The event log, opened by Enter on the name its file dialog offers, is the child in front
        # of the schedule list, holding the focus; its line whole: when, what and the result.
        menu(s, p, frame, "View", "Event Log")
        dialog = p.window(title="Select LOG file")
        s.key("Return", window=dialog)
        p.gone(title="Select LOG file")
        viewer = wait_for(lambda: (lambda v: v if v.get("front") and focused(v) else None)(
            p.window(procedure="ViewAscii:Log", shot=False)), 5, what="the event log viewer in front with the focus")
        s.shoot("event log in front", 0)
        lines = [r["cells"][0] for r in control(viewer, "?List").get("rows", [])]
        sent = [line for line in lines if "Sent boss@example.org" in line]
        check(sent and sent[0].split()[3:4] == [due] and "E-mail" in sent[0],
              "the log has the mail sent at %s: %s" % (due, lines))
        check(control(viewer, "?List")["fits"], "the log's lines show whole: %s" % control(viewer, "?List"))
        s.key("Escape")
        p.gone(procedure="ViewAscii:Log", timeout=5)
        p.window(procedure=LIST, shot=False)
    finally:
        server.stop()


run.screen = SMALL_SCREEN
