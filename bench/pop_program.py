"""A POP3 fetch through the real ov_pop program, against python's poplib fetching the same mailbox.

    /usr/bin/python3 bench/pop_program.py BUILD_DIR [--messages N] [--runs R]

dovecot's POP3 service (package dovecot-pop3d) is started on 127.0.0.1 with one mailbox of N
messages of 50 KB (1,000 by default); the messages stay on the server. Both fetchers are separate
processes, timed from here from their start to their end, by turns, R times (3 by default); the
medians are compared, each figure printed with the load beside it.

ours   `ov_pop SERVER=127.0.0.1 PORT=.. USER=alice PASSWORD=alicepw SAVETEXT=DIR/` as a scheduled
       task runs it (no display: offscreen), each message's text saved to a file of its own
peer   `python3 -c` with poplib: USER, PASS, STAT, RETR of each message, QUIT; each message
       written to a file of its own

Before the timed runs both fetch once and the results are checked equal: every message's body as
poplib read it (without the line break that ends its last line) is the text of exactly one file
ov_pop saved. Ours is held to 1.0x the peer.
"""

import argparse
import os
import pwd
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import turns

MESSAGE_SIZE = 50 * 1024

PEER = r"""
import os, poplib, sys
port, out = int(sys.argv[1]), sys.argv[2]
box = poplib.POP3('127.0.0.1', port)
box.user('alice')
box.pass_('alicepw')
count, size = box.stat()
for n in range(1, count + 1):
    resp, lines, octets = box.retr(n)
    with open(os.path.join(out, '%d.eml' % n), 'wb') as f:
        f.write(b'\r\n'.join(lines) + b'\r\n')
box.quit()
"""


def message(n):
    m = ("From: sender%d@example.org\r\nTo: alice@example.org\r\nSubject: Message %d\r\n"
         "Message-ID: <%d@bench>\r\n\r\n" % (n, n, n)).encode()
    line = bytes([ord('a') + n % 26]) * 74 + b"\r\n"
    body = bytearray(m)
    while len(body) + len(line) <= MESSAGE_SIZE:
        body += line
    body += b"z" * (MESSAGE_SIZE - len(body) - 2) + b"\r\n"
    return bytes(body)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Dovecot:
    """dovecot's POP3 service with the mailbox of one user, alice (password alicepw)."""

    def __init__(self, root):
        self.dir = tempfile.mkdtemp(prefix="ov_popbench_", dir="/tmp")
        os.chmod(self.dir, 0o755)
        self.maildir = os.path.join(self.dir, "mail", "alice")
        for sub in ("new", "cur", "tmp"):
            os.makedirs(os.path.join(self.maildir, sub))
        os.makedirs(os.path.join(self.dir, "run"))
        with open(os.path.join(self.dir, "users"), "w") as f:
            f.write("alice:{PLAIN}alicepw::::::\n")
        if root:
            user, group = "nobody", "nogroup"
            uid, gid = pwd.getpwnam(user).pw_uid, 65534
        else:
            uid, gid = os.geteuid(), os.getegid()
            user, group = pwd.getpwuid(uid).pw_name, str(gid)
        self.uid, self.gid = uid, gid
        self.port = free_port()
        conf = ("protocols = pop3\nlisten = 127.0.0.1\nbase_dir = {d}/run\nstate_dir = {d}/run\n"
                "log_path = {d}/dovecot.log\nssl = no\ndisable_plaintext_auth = no\n"
                "auth_mechanisms = plain\nauth_failure_delay = 0 secs\nmail_location = maildir:{d}/mail/%u\n"
                "passdb {{\n  driver = passwd-file\n  args = {d}/users\n}}\n"
                "userdb {{\n  driver = static\n  args = uid={u} gid={g} home={d}/mail/%u\n}}\n"
                "service pop3-login {{\n  inet_listener pop3 {{\n    address = 127.0.0.1\n    port = {p}\n  }}\n"
                "  inet_listener pop3s {{\n    port = 0\n  }}\n").format(d=self.dir, u=user, g=group, p=self.port)
        if not root:
            conf += "  chroot =\n"
        conf += "}\n"
        if not root:
            conf += ("service anvil {\n  chroot =\n}\ndefault_internal_user = %s\ndefault_internal_group = %s\n"
                     "default_login_user = %s\n" % (user, group, user))
        with open(os.path.join(self.dir, "dovecot.conf"), "w") as f:
            f.write(conf)
        self.proc = subprocess.Popen(["/usr/sbin/dovecot", "-c", os.path.join(self.dir, "dovecot.conf"), "-F"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until = time.time() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.time() > until or self.proc.poll() is not None:
                    self.stop()
                    sys.exit("dovecot did not open its port")
                time.sleep(0.01)

    def deliver(self, messages):
        for n, m in enumerate(messages, 1):
            path = os.path.join(self.maildir, "new", "%d.M%dP1.bench" % (1700000000 + n, n))
            with open(path, "wb") as f:
                f.write(m)
        for folder, _, files in os.walk(os.path.join(self.dir, "mail")):
            os.chown(folder, self.uid, self.gid)
            for name in files:
                os.chown(os.path.join(folder, name), self.uid, self.gid)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def run_ours(program, port, work, folder):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["QT_QPA_PLATFORM"] = "offscreen"
    start = time.perf_counter()
    code = subprocess.call([program, "SERVER=127.0.0.1", "PORT=%d" % port, "USER=alice", "PASSWORD=alicepw",
                            "SAVETEXT=%s/" % folder], cwd=work, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    took = time.perf_counter() - start
    if code != 0:
        sys.exit("ov_pop ended with %d" % code)
    return took


def run_peer(port, folder):
    os.makedirs(folder)
    start = time.perf_counter()
    code = subprocess.call(["/usr/bin/python3", "-c", PEER, str(port), folder])
    took = time.perf_counter() - start
    if code != 0:
        sys.exit("the poplib fetch ended with %d" % code)
    return took


def read_all(folder):
    out = []
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            out.append(f.read())
    return out


def check_equal(ours_folder, peer_folder, messages):
    ours = read_all(ours_folder)
    peer = read_all(peer_folder)
    if len(ours) != messages or len(peer) != messages:
        sys.exit("saved %d (ours) and %d (peer) of %d messages" % (len(ours), len(peer), messages))
    # ov_pop's text ends without the line break that ends the message's last line.
    bodies = sorted(m.split(b"\r\n\r\n", 1)[1].removesuffix(b"\r\n") for m in peer)
    if sorted(ours) != bodies:
        sys.exit("ov_pop's texts differ from the bodies poplib read")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--messages", type=int, default=1000)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    program = os.path.join(os.path.abspath(args.build), "bin", "ov_pop")
    if not os.access("/usr/sbin/dovecot", os.X_OK):
        sys.exit("dovecot is not installed (Debian package dovecot-pop3d)")
    work = tempfile.mkdtemp(prefix="ov_popbench_work_")
    server = Dovecot(os.geteuid() == 0)
    try:
        server.deliver(message(n) for n in range(args.messages))
        run_ours(program, server.port, work, "check_ours")
        run_peer(server.port, os.path.join(work, "check_peer"))
        check_equal(os.path.join(work, "check_ours"), os.path.join(work, "check_peer"), args.messages)
        print("%d messages of %d bytes, results equal" % (args.messages, MESSAGE_SIZE))
        def said(r, name, took):
            print("run %d  %s %.3f s  (load %s)" % (r + 1, name, took, turns.load()), flush=True)

        def tidy(r):
            shutil.rmtree(os.path.join(work, "ours%d" % r))
            shutil.rmtree(os.path.join(work, "peer%d" % r))

        times = turns.by_turns(args.runs, [
            ("ours", lambda r: run_ours(program, server.port, work, "ours%d" % r)),
            ("peer", lambda r: run_peer(server.port, os.path.join(work, "peer%d" % r))),
        ], after_run=said, after_round=tidy)
        o, p = statistics.median(times["ours"]), statistics.median(times["peer"])
        print("median  ours %.3f s  peer %.3f s  ratio %.2f  (load %s)" % (o, p, o / p, turns.load()))
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
