"""A reminder forwarded by e-mail from its own window, with the E-mail button: a title of 136
characters and a text of 4,383 bytes (longer than the e-mail window once kept, 60 and 4,096) are
shown whole there and reach the mail server whole, and only then does it say "Message sent."."""

import email
import email.policy

from harness import check, control, wait_for
from journeys.common import first_start
from journeys.companion_keys import answer_box
from journeys.field_room import Clipboard
from journeys.mail_task import mail_options, smtp_server
from journeys.tasks import REMINDER, later, new_message_task, seconds_until

# 136 letters (137 bytes: "ö" takes two); the reminder's title and, 32 times, its text come
# from the clipboard through [CLIPBOARD], past what a task's own fields hold.
TITLE = ("Quarterly review of the Köln office figures, " * 4)[:136]


def run(s):
    title = TITLE
    check(len(title) == 136, "the title has 136 letters: %d" % len(title))
    text = " ".join([title] * 32)
    check(len(text.encode("utf-8")) > 4096, "the text passes 4,096 bytes")
    sink, server = smtp_server(s)
    try:
        p, frame = first_start(s)
        mail_options(s, p, frame, "127.0.0.1:%d" % server.port)
        with Clipboard(s, title):
            due = new_message_task(s, p, frame, "[CLIPBOARD]", "[CLIPBOARD] " * 32, later(10))
            check(seconds_until(due) > 0, "the task was stored before its time %s" % due)
            reminder = p.window(procedure=REMINDER, timeout=max(15, seconds_until(due) + 60))
        s.click_control(reminder, "?Email")
        w = p.window(procedure="GenerateEmail", timeout=15)
        check(control(w, "?ML:Title")["text"] == title, "the e-mail window shows the whole title: %r" %
              control(w, "?ML:Title")["text"])
        shown = control(w, "?ML:Message")["text"]
        check(shown == text, "the e-mail window shows the whole text (%d bytes shown, %d in the reminder)" %
              (len(shown.encode("utf-8")), len(text.encode("utf-8"))))
        s.type_into(w, "?Recipient", "ann@example.org")
        s.key("Tab")
        s.click_control(p.window(procedure="GenerateEmail", shot=False), "?OK")
        answer_box(s, p, "Message sent.")
        p.gone(procedure="GenerateEmail", timeout=10)

        mails = wait_for(lambda: sink.mails, 15, what="the mail at the SMTP server")
        sender, to, content = mails[0]
        check(to == ["ann@example.org"], "the mail goes to the recipient typed: %s" % to)
        message = email.message_from_string(content, policy=email.policy.default)
        check(str(message["subject"]) == title, "the subject arrives whole: %r" % str(message["subject"]))
        body = message.get_content().replace("\r\n", "\n").rstrip("\n")
        check(body == text, "the text arrives whole: %d bytes arrived, %d sent" %
              (len(body.encode("utf-8")), len(text.encode("utf-8"))))
    finally:
        server.stop()
