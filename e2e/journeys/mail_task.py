"""An e-mail task as a new user makes one: the server set in the options, the task from File > New >
E-mail Task..., run by the scheduler through an SMTP server on the loopback; its result in the
schedule list and in the event log, whose viewer shows whole lines on a small screen."""

import base64
import datetime
import logging
import os
import socket
import subprocess
import threading

from harness import check, control, machine_scale, wait_for
from journeys.common import first_start, menu
from journeys.companion_keys import answer_box
from journeys.records import choose_tab as setup_tab
from journeys.first_hour import focused, wizard_page
from journeys.tasks import LIST, clock_in, due_day, form, seconds_until, task, type_start_date

SMALL_SCREEN = "1024x768x24"


class Sink:
    """An SMTP server's handler that keeps what it was given; `logins` has, for each mail, the user
    that logged on for it (None when nobody did) and whether the connection was encrypted."""

    def __init__(self):
        self.mails, self.logins, self.lock = [], [], threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        login = session.auth_data if session.authenticated else None
        with self.lock:
            self.mails.append((envelope.mail_from, list(envelope.rcpt_tos),
                               envelope.content.decode("utf-8", "replace")))
            self.logins.append((login.decode() if isinstance(login, bytes) else login, bool(session.ssl)))
        return "250 Message accepted for delivery"


def free_port():
    with socket.socket() as k:
        k.bind(("127.0.0.1", 0))
        return k.getsockname()[1]


def authenticator(user, password):
    """An aiosmtpd authenticator that takes this one user and password (AUTH PLAIN or LOGIN)."""
    from aiosmtpd.smtp import AuthResult, LoginPassword

    def check_log_on(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode() and
              auth_data.password == password.encode())
        return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)
    return check_log_on


def smtp_server(s, **options):
    """A mail server on the loopback (aiosmtpd's options: a log-on, STARTTLS) and its handler."""
    from aiosmtpd.controller import Controller
    logging.getLogger("mail.log").setLevel(logging.ERROR)  # aiosmtpd warns about its own use of a deprecated field
    sink = Sink()
    # The free port may be taken by another test's server before this one binds it: another then.
    for attempt in range(5):
        server = Controller(sink, hostname="127.0.0.1", port=free_port(), **options)
        try:
            server.start()
            return sink, server
        except (OSError, RuntimeError):
            if attempt == 4:
                raise


def mail_options(s, p, frame, host, user=None, password=None, tested=None):
    """File > Options...: events logged, the sender and the SMTP server typed on the E-mail page,
    with the log-on when given; with `tested`, Test Settings is pressed before OK and its message
    box, which says `tested`, answered."""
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
    if user:
        s.type_into(p.window(procedure="Setup", shot=False), "?EMAIL:SMTPNAME", user)
        s.type_into(p.window(procedure="Setup", shot=False), "?EMAIL:SMTPPASSWORD", password)
    s.key("Tab")
    if tested:
        s.click_control(p.window(procedure="Setup", shot=False), "?TestSettings")
        answer_box(s, p, tested)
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
    # What follows the time is the date and OK.
    due, _ = clock_in(10)
    s.type_into(form(p), "?SCH:Time", due)
    s.key("Tab")
    # Near midnight the form starts on tomorrow's date, or the time ahead is tomorrow's.
    type_start_date(s, p, due_day(due))
    form(p, shot=True)
    s.click_control(form(p), "?OK")
    p.gone(procedure="UpdateSchedule", timeout=10)
    check(seconds_until(due) > 0, "the task was stored before its time %s" % due)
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


def logged_texts(lines):
    """The texts of event log lines (the date, time and label stand at the front, 22 and 32 wide),
    each line labelled "(continued)" joined to the one before it."""
    texts = []
    for line in lines:
        label, text = line[22:54].strip(), line[54:].rstrip()
        if label == "(continued)" and texts:
            texts[-1] += " " + text
        else:
            texts.append(text)
    return texts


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


def failed_mark_put_right(s):
    """An e-mail task whose attachment is missing fails and is marked "(File not found!)". The
    file put in place and the task made active again from its form (Disable unticked, a new
    time): the mark comes off as it is stored, the mail goes out at the new time, and the task
    keeps its own description, with no mark."""
    from journeys.records import click_row, row_with
    from journeys.tasks import choose_tab, press_ok, show_all_days
    sink, server = smtp_server(s)
    try:
        p, frame = first_start(s)
        mail_options(s, p, frame, "127.0.0.1:%d" % server.port)
        attachment = os.path.join(s.home, "figures-week-49.pdf")
        due = mail_task(s, p, frame, "Weekly figures", attachment=attachment)
        def stored():
            return [r for r in s.records("SCHEDULE") if "Weekly figures" in r["Description"]]
        wait_for(lambda: [r for r in stored() if r["Completed"] == "1"], max(15, seconds_until(due) + 60),
                 what="the task's run to fail; stored: %s" % stored())
        t = task(s, "(File not found!) Weekly figures")
        with open(attachment, "w") as f:
            f.write("figures\n")

        show_all_days(s, p)
        click_row(s, row_with(p, LIST, "(File not found!) Weekly figures"))
        s.click_control(p.window(procedure=LIST, shot=False), "Edit")
        f = choose_tab(s, p, "?Tab:Options")
        check(control(f, "?SCH:Disabled")["checked"], "the task that ran is disabled")
        s.click_control(f, "?SCH:Disabled")
        wait_for(lambda: not control(form(p), "?SCH:Disabled")["checked"] or None, 5, what="Disable to be unticked")
        choose_tab(s, p, "?Tab:Scheduling")
        due, _ = clock_in(10)  # the date and OK follow
        s.type_into(form(p), "?SCH:Time", due)
        s.key("Tab")
        type_start_date(s, p, due_day(due))
        press_ok(s, p)
        check(seconds_until(due) > 0, "the task was stored before its time %s" % due)
        t = task(s, "Weekly figures")
        check(t["Completed"] == "0" and t["Skipped"] == "0", "the task is active again, unmarked: %s" %
              {k: t[k] for k in ("Completed", "Skipped", "Disabled")})

        wait_for(lambda: sink.mails, max(10, seconds_until(due) + 60), what="the mail at the SMTP server")
        t = wait_for(lambda: [r for r in stored() if r["Completed"] == "1"], 15, what="the task to be stored as run")[0]
        check(t["Description"] == "Weekly figures", "the task keeps its own description: %r" % t["Description"])
        check(t["Skipped"] == "0", "a run that worked leaves no mark: %s" % t)
        row = wait_for(lambda: listed(p, "Weekly figures"), 10, what="the task in the list")
        check(row.get("Description") == "Weekly figures", "the list shows the description alone: %s" % row)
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



class MiddleMan:
    """Someone between the program and its mail server, on the loopback: passes every byte on both
    ways and keeps what the program sent, as a capture of the connection would show it. Once
    `strip` is set, STARTTLS is taken out of the server's EHLO replies, the rest (its AUTH offer
    too) left as it was; `stripped` counts the offers taken out."""

    def __init__(self, target_port):
        self.target, self.strip, self.stripped = target_port, False, 0
        self.sent, self.lock = bytearray(), threading.Lock()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def received(self, since=0):
        with self.lock:
            return bytes(self.sent[since:])

    def close(self):
        self.listener.close()

    def _serve(self):
        while True:
            try:
                program, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target))
            threading.Thread(target=self._pass_on, args=(program, server, True), daemon=True).start()
            threading.Thread(target=self._pass_on, args=(server, program, False), daemon=True).start()

    def _pass_on(self, source, sink, from_program):
        held = b""
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if from_program:
                    with self.lock:
                        self.sent += data
                elif self.strip:  # whole reply lines only, so that an offer split between reads is seen
                    held += data
                    cut = held.rfind(b"\r\n") + 2
                    data, held = held[:cut], held[cut:]
                    lines = data.splitlines(keepends=True)
                    kept = [line for line in lines if line[4:].strip().upper() != b"STARTTLS"]
                    self.stripped += len(lines) - len(kept)
                    data = b"".join(kept)
                if data:
                    sink.sendall(data)
        except OSError:
            pass
        finally:
            for k in (source, sink):
                try:
                    k.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                k.close()


def test_certificates(s):
    """The folder of the TLS tests' certificates (ca.crt, good.crt and good.key for 127.0.0.1), made
    in the session's temporary folder by the script the library tests use."""
    folder = os.path.join(s.tmp, "certs")
    script = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                          "scripts", "make-test-certs.sh")
    # The keys take a few seconds to make on a quiet machine; the time-out guards against a hang.
    subprocess.run([script, folder], check=True, timeout=60 * machine_scale())
    return folder


def log_on_forms(user, password):
    """Every form a log-on takes on the wire: the password as typed, AUTH LOGIN's base64 of it and of
    the user, AUTH PLAIN's base64 with and without the authorisation name."""
    b64 = lambda raw: base64.b64encode(raw.encode()).decode()
    return [password, b64(password), b64(user), b64("\0%s\0%s" % (user, password)),
            b64("%s\0%s\0%s" % (user, user, password))]


def run_marked(p, description, due):
    """The task's row in the schedule list once it shows the task's last run."""
    return wait_for(lambda: (lambda r: r if r and r.get("Last Run") else None)(listed(p, description)),
                    max(15, seconds_until(due) + 60), what="the task to have run; the list shows %s" %
                    listed(p, description))


def stripped_starttls(s):
    """A mail server that offers STARTTLS, with a log-on in the options: Test Settings sends its
    message over TLS, and the program remembers the server. Then someone between takes STARTTLS out
    of the server's replies, leaving its offer of AUTH: the scheduled e-mail task sends nothing and
    nothing of the log-on (no AUTH at all), its run is marked failed in the schedule list, and the
    event log says the server offered encryption before and the password was not sent."""
    user, password = "planner", "Wint3r-Sun 42"
    certs = test_certificates(s)
    s.env["SSL_CERT_FILE"] = os.path.join(certs, "ca.crt")  # the test authority, trusted as the user would
    import ssl
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(os.path.join(certs, "good.crt"), os.path.join(certs, "good.key"))
    # AUTH is offered before STARTTLS too: what a program that gives up on encryption would take.
    sink, server = smtp_server(s, tls_context=tls, authenticator=authenticator(user, password),
                               auth_require_tls=False)
    relay = MiddleMan(server.port)
    try:
        p, frame = first_start(s)
        mail_options(s, p, frame, "127.0.0.1:%d" % relay.port, user, password,
                     tested="Test message sent without errors.")
        check(len(sink.mails) == 1 and sink.logins[0] == (user, True),
              "the test message went over TLS with the log-on: %s" % sink.logins)
        check(not any(f.encode() in relay.received() for f in log_on_forms(user, password)),
              "nothing of the log-on crossed in clear text for the test message")

        seen = len(relay.received())
        relay.strip = True
        due = mail_task(s, p, frame, "Weekly figures")
        row = run_marked(p, "Weekly figures", due)
        check("(E-mail not sent!)" in row.get("Description", ""), "the list shows the mail was not sent: %s" % row)
        check(relay.stripped > 0, "the middle-man took the STARTTLS offer out")
        check(len(sink.mails) == 1, "the task's mail was not sent: %s" % sink.mails[1:])
        wire = relay.received(seen)
        check(b"EHLO" in wire, "the scheduled run went through the middle-man: %r" % wire)
        check(b"AUTH" not in wire.upper(), "no AUTH was sent: %r" % wire)
        leaked = [f for f in log_on_forms(user, password) if f.encode() in wire]
        check(not leaked, "no form of the log-on was sent: %s in %r" % (leaked, wire))

        lines = event_log_lines(s, p, frame)
        reason = "The mail server 127.0.0.1:%d offered encryption before and now offers none; someone between " \
                 "may be removing it. The password was not sent." % relay.port
        check(sum(reason in text for text in logged_texts(lines)) == 1,
              "the event log says why nothing was sent, whole and once: %s" % lines)
        check(any("Could not send boss@example.org" in line for line in lines),
              "the event log says the mail was not sent: %s" % lines)
        check(not [line for line in lines if "Sent boss@example.org" in line], "the log never says Sent: %s" % lines)
    finally:
        relay.close()
        server.stop()


def clear_log_on_chosen(s):
    """A mail server without STARTTLS, written smtp://127.0.0.1:port in the options with a log-on:
    the user chose a clear connection, so the scheduled e-mail task logs on (AUTH goes out) and the
    mail arrives."""
    user, password = "planner", "Wint3r-Sun 42"
    sink, server = smtp_server(s, authenticator=authenticator(user, password), auth_require_tls=False)
    relay = MiddleMan(server.port)
    try:
        p, frame = first_start(s)
        mail_options(s, p, frame, "smtp://127.0.0.1:%d" % relay.port, user, password)
        due = mail_task(s, p, frame, "Weekly figures")
        mail = wait_for(lambda: sink.mails, max(10, seconds_until(due) + 60), what="the mail at the SMTP server")
        check(mail[0][1] == ["boss@example.org"] and "Subject: Figures for the week" in mail[0][2],
              "the server got the mail as typed: %s" % (mail,))
        check(sink.logins[0] == (user, False), "the mail came after a clear log-on: %s" % sink.logins)
        check(b"AUTH" in relay.received().upper(), "AUTH went out: %r" % relay.received())
        row = run_marked(p, "Weekly figures", due)
        check("!)" not in row.get("Description", ""), "the list shows no failure: %s" % row)
        lines = event_log_lines(s, p, frame)
        check([line for line in lines if "Sent boss@example.org" in line], "the log says Sent: %s" % lines)
    finally:
        relay.close()
        server.stop()

run.screen = SMALL_SCREEN
