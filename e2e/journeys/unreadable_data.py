"""Companion programs started on a data folder whose RO97.ZEZ is no data file: each says once which
file it cannot open and why, ends when that is confirmed, and leaves the file as it was."""

import os

from harness import check, wait_for

COMPANIONS = (("ov_rpts",), ("ov_impex", "E", "TODO"), ("tessel",))


def said(box):
    return " ".join(c.get("text", "") for c in box.get("controls", []))


def run(s):
    data = os.path.join(s.data, "RO97.ZEZ")
    with open(data, "w") as f:
        f.write("Notes kept under the data file's name by mistake.\n" * 50)
    before = open(data, "rb").read()
    for argv in COMPANIONS:
        p = s.start(*argv, cwd=s.data)
        box = wait_for(lambda: [w for w in p.windows() if w["modal"]], 15, what=argv[0] + "'s message")[0]
        s.shoot_window(box)
        text = said(box)
        check(data in text and "not a data file" in text, "%s names the file and the cause: %r" % (argv[0], text))
        s.key("Return", window=box)
        code = p.wait_exit(15)
        check(code != 0, "%s ends with a failure code after the message, not %s" % (argv[0], code))
        check(open(data, "rb").read() == before, "%s left the file as it was" % argv[0])
    check(sorted(f for f in os.listdir(s.data) if f.startswith("RO97")) == ["RO97.ZEZ"],
          "no journal was made beside the file: %s" % os.listdir(s.data))
