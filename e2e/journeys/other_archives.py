"""Archives that 7-Zip made, opened and extracted in the archiver as its user does it: members
encrypted the WinZip AES way come out with the right password, and a member compressed with a
method the archiver cannot read is named in the error box while the others still come out."""

import os
import subprocess

from harness import check, wait_for
from journeys.companion_keys import answer_box
from journeys.companion_windows import open_archive
from journeys.common import menu


def extract_to(s, p, folder, password=None):
    """Actions > Extract... with every member, into `folder`, with `password` typed if given."""
    menu(s, p, p.window(procedure="Main", shot=False), "Actions", "Extract...")
    w = p.window(procedure="SelectFiles")
    if password:
        s.type_into(w, "?ZIPPASSWORD", password)
    s.type_into(p.window(procedure="SelectFiles", shot=False), "?ZIPDESTDIR", folder)
    s.key("Return")


def aes_and_deflate64(s):
    source = os.path.join(s.home, "garden")
    os.makedirs(source)
    beds = "".join("bed %d: roses and tulips\n" % i for i in range(2000))
    with open(os.path.join(source, "beds.txt"), "w") as f:
        f.write(beds)
    with open(os.path.join(source, "note.txt"), "w") as f:
        f.write("water")
    for archive, options in (("aes.zip", ["-mem=AES256", "-pgreen"]), ("d64.zip", ["-mm=Deflate64"])):
        subprocess.run(["7zz", "a", "-tzip"] + options + [os.path.join(s.home, archive), "beds.txt", "note.txt"],
                       cwd=source, check=True, stdout=subprocess.DEVNULL)
    p = s.start("qmtbacka", cwd=s.home)

    open_archive(s, p, os.path.join(s.home, "aes.zip"))
    p.window(procedure="DisplayArchive")
    out = os.path.join(s.home, "from_aes")
    os.makedirs(out)
    extract_to(s, p, out, password="green")
    wait_for(lambda: sorted(os.listdir(out)) == ["beds.txt", "note.txt"], 30, what="both AES members extracted")
    with open(os.path.join(out, "beds.txt")) as f:
        check(f.read() == beds, "beds.txt holds what 7-Zip encrypted")

    open_archive(s, p, os.path.join(s.home, "d64.zip"), shot=False)
    wait_for(lambda: p.window(procedure="Main", shot=False)["title"].endswith("d64.zip"), 30,
             what="the Deflate64 archive opened")
    p.window(procedure="DisplayArchive")
    out = os.path.join(s.home, "from_d64")
    os.makedirs(out)
    extract_to(s, p, out)
    texts = answer_box(s, p, "Deflate64")
    check("beds.txt" in texts, "the box names the member it cannot read: %r" % texts)
    wait_for(lambda: os.listdir(out) == ["note.txt"], 10, what="the other member extracted")
