"""A news server stand-in on loopback for the tests: answers the NNTP commands a poster uses
(CAPABILITIES, STARTTLS, AUTHINFO USER/PASS, POST, QUIT), stores each posted article, dot-stuffing
undone, as FOLDER/NNN.art, and prints its port on the first line of its output.

usage: nntp_standin.py FOLDER [USER PASSWORD [MODE [CERT KEY]]]

MODE: "plain" (the default: no CAPABILITIES, as an old server), "starttls" (offers STARTTLS with
CERT and KEY), "tls" (TLS from the first byte), "endless" (a greeting line that never ends)."""

import os
import socketserver
import ssl
import sys
import time

folder = sys.argv[1]
user, password = (sys.argv[2], sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] else (None, None)
mode = sys.argv[4] if len(sys.argv) > 4 else "plain"
context = None
if len(sys.argv) > 6:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(sys.argv[5], sys.argv[6])
os.makedirs(folder, exist_ok=True)


class Handler(socketserver.StreamRequestHandler):
    def say(self, line):
        self.wfile.write((line + "\r\n").encode())
        self.wfile.flush()

    def secure(self):
        self.connection = context.wrap_socket(self.request, server_side=True)
        self.rfile = self.connection.makefile("rb")
        self.wfile = self.connection.makefile("wb")

    def handle(self):
        if mode == "endless":
            self.wfile.write(b"200 ")
            end = time.time() + 30
            while time.time() < end:
                try:
                    self.wfile.write(b"x" * 4096)
                    self.wfile.flush()
                except OSError:
                    return
            return
        if mode == "tls":
            self.secure()
        self.say("200 stand-in news server ready, posting allowed")
        given, authed = None, user is None
        tls = mode == "tls"
        while True:
            raw = self.rfile.readline()
            if not raw:
                return
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            word = line.split(" ")[0].upper()
            if word == "CAPABILITIES" and mode != "plain":
                self.say("101 capability list follows")
                self.say("VERSION 2")
                self.say("POST")
                if mode == "starttls" and not tls:
                    self.say("STARTTLS")
                if tls or mode != "starttls":
                    self.say("AUTHINFO USER")
                self.say(".")
            elif word == "STARTTLS" and mode == "starttls" and not tls:
                self.say("382 continue with TLS negotiation")
                self.secure()
                tls = True
            elif word == "AUTHINFO" and line.upper().startswith("AUTHINFO USER "):
                given = line[14:]
                self.say("381 password required")
            elif word == "AUTHINFO" and line.upper().startswith("AUTHINFO PASS "):
                authed = given == user and line[14:] == password
                self.say("281 authentication accepted" if authed else "481 authentication failed")
            elif word == "POST":
                if not authed:
                    self.say("480 authentication required")
                    continue
                self.say("340 send article to be posted")
                lines = []
                while True:
                    raw = self.rfile.readline()
                    if not raw:
                        return
                    text = raw.decode("utf-8", "replace")
                    if text in (".\r\n", ".\n"):
                        break
                    lines.append(text[1:] if text.startswith("..") else text)
                n = len([f for f in os.listdir(folder) if f.endswith(".art")]) + 1
                with open(os.path.join(folder, "%03d.part" % n), "w", newline="") as f:
                    f.write("".join(lines))
                os.rename(os.path.join(folder, "%03d.part" % n), os.path.join(folder, "%03d.art" % n))
                self.say("240 article received ok")
            elif word == "QUIT":
                self.say("205 closing connection")
                return
            else:
                self.say("500 command not recognized")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hung up or refused our certificate


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
