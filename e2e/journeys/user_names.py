"""A user named on the command line (User=) whose name is longer than a user record holds (40
bytes): ov98 and the report program say so in a box and end, before any data is made; cut, the
name would have been another user's whose name shares its first 40 letters."""

import os

from harness import check
from journeys.common import first_start
from journeys.companion_keys import answer_box


def run(s):
    name = "Margaret-Anne Featherstonehaugh-Cholmondeley"  # 44 letters
    check(len(name.encode("utf-8")) > 40, "the name passes 40 bytes")
    for program in ("ov98", "ov_rpts"):
        p = s.start(program, "User=" + name)
        texts = answer_box(s, p, "User= names the user")
        check(name in texts and "of 44 characters; a user's name holds 40" in texts,
              "%s names the user and both sizes: %r" % (program, texts))
        code = p.wait_exit(20)
        check(code == 1, "%s ends with exit code 1: %s" % (program, code))
    check(not [f for f in os.listdir(s.data) if not f.startswith(".")],
          "nothing was made in the data folder: %s" % os.listdir(s.data))
    # A name at the room starts as any other.
    p, frame = first_start(s, None, "User=" + name[:40])
    check(frame is not None, "a name of 40 letters starts the program")
