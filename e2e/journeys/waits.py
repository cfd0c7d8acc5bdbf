"""The transfer programs while they wait on the network: the window answers, shows what it waits
for, and its Cancel ends the run at once, whatever the wait. Each wait is one that would last far
longer than the journey: a name lookup that never answers (the programs are started with a
resolver that stalls names under ".stalled.invalid", built beside them for the tests), and a
server that greets and then never answers the log-on."""

import json
import os
import time

from harness import check, control, wait_for
from journeys.companions import SilentServer

STALLED = "host.stalled.invalid"


def stalled_lookup(s):
    library = os.path.join(s.build_dir, "lib", "libov_stalled_lookup.so")
    check(os.path.exists(library), "the stalling resolver is built: %s" % library)
    return {"LD_PRELOAD": library}


def cancel_while_waiting(s, program, args, procedure, waiting, confirm, code, env=None):
    """Starts `program`, waits until its window shows the status `waiting` (the window answers
    while it waits), presses Cancel (and `confirm`s its question) and expects the program to end
    with `code` within a few seconds."""
    p = s.start(program, *args, cwd=s.home, env=env)
    w = p.window(procedure=procedure, timeout=20)

    def status():
        now = p.window(procedure=procedure, timeout=5, shot=False)
        return now if control(now, "?StatusText").get("text", "").startswith(waiting) else None
    w = wait_for(status, 10, what="%s to show %r" % (program, waiting))
    s.shoot_window(w)
    time.sleep(1)  # well into the wait
    asked = time.monotonic()
    p.window(procedure=procedure, timeout=2, shot=False)  # it still answers
    check(time.monotonic() - asked < 2, "%s answers while it waits" % program)
    s.click_control(w, "?Cancel")
    if confirm:
        box = p.window(cls="QMessageBox", timeout=5)
        check("cancel this operation" in json.dumps(box), "%s asks before it cancels: %s" % (program, box["title"]))
        s.key("y", window=box)
    ended = p.wait_exit(5)  # far sooner than the wait's own end
    check(ended == code, "%s ended with %s after Cancel (expected %s)" % (program, ended, code))


def transfers(s):
    """ovftp and ov_pop, each cancelled in its name lookup and in its log-on."""
    ftp_server = SilentServer(b"220 ready\r\n")
    pop_server = SilentServer(b"+OK ready\r\n")
    stalled = stalled_lookup(s)
    local = os.path.join(s.home, "local.txt")
    try:
        ftp = lambda host, port: ["D", "/remote.txt", local, host, "user", "secret", "Y", "Y", str(port)]
        cancel_while_waiting(s, "ovftp", ftp(STALLED, 21), "FTPAction", "Connecting to " + STALLED, True, 255,
                             env=stalled)
        cancel_while_waiting(s, "ovftp", ftp("127.0.0.1", ftp_server.port), "FTPAction", "Logging on to server",
                             True, 255)
        check(not os.path.exists(local), "a cancelled download leaves no file")
        pop = lambda host, port: ["SERVER=" + host, "PORT=%d" % port, "USER=user", "PASSWORD=secret", "TIMEOUT=60"]
        cancel_while_waiting(s, "ov_pop", pop(STALLED, 110), "Main", "Connecting", False, 3, env=stalled)
        cancel_while_waiting(s, "ov_pop", pop("127.0.0.1", pop_server.port), "Main", "Connecting", False, 3)
    finally:
        ftp_server.close()
        pop_server.close()
