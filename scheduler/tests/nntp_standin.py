"""A news server stand-in on loopback for the tests: answers the NNTP commands a poster uses
(AUTHINFO USER/PASS, POST, QUIT), stores each posted article, dot-stuffing undone, as
FOLDER/NNN.art, and prints its port on the first line of its output.

usage: nntp_standin.py FOLDER [USER PASSWORD]"""

import os
import socketserver
import sys

folder = sys.argv[1]
user, password = (sys.argv[2], sys.argv[3]) if len(sys.argv) > 3 else (None, None)
os.makedirs(folder, exist_ok=True)


class Handler(socketserver.StreamRequestHandler):
    def say(self, line):
        self.wfile.write((line + "\r\n").encode())
        self.wfile.flush()

    def handle(self):
        self.say("200 stand-in news server ready, posting allowed")
        given, authed = None, user is None
        while True:
            raw = self.rfile.readline()
            if not raw:
                return
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            word = line.split(" ")[0].upper()
            if word == "AUTHINFO" and line.upper().startswith("AUTHINFO USER "):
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


server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
