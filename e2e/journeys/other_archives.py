"""Archives that 7-Zip made, opened and extracted in the archiver as its user does it: members
encrypted the WinZip AES way come out with the right password, and a member compressed with a
method the archiver cannot read is named in the error box while the others still come out."""

import os
import subprocess

from harness import check, control, wait_for
from journeys.companion_keys import answer_box
from journeys.companion_windows import open_archive
from journeys.common import menu, open_drop_list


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


def wait_title(s, p, name):
    wait_for(lambda: p.window(procedure="Main", shot=False)["title"].upper().endswith(name.upper()), 30,
             what="%s opened" % name)


def new_archive(s, p, path):
    """File > New Archive..., the archive's path typed into the dialog."""
    menu(s, p, p.window(procedure="Main", shot=False), "File", "New Archive...")
    dialog = p.window(title="New ZIP archive")
    s.activate(dialog)
    s.key("ctrl+a")
    s.type(path)
    s.key("Return")
    wait_title(s, p, os.path.basename(path))


def add_file(s, p, path):
    """Actions > Add..., one file's path typed into the dialog."""
    menu(s, p, p.window(procedure="Main", shot=False), "Actions", "Add...")
    dialog = p.window(title="Add")
    s.activate(dialog)
    s.key("ctrl+a")
    s.type(path)
    s.key("Return")


def multiple_volumes(s, p, on):
    """Options > Zip Preferences..., the Extra page's multiple-volume box set to `on`, OK."""
    menu(s, p, p.window(procedure="Main", shot=False), "Options", "Zip Preferences...")
    w = p.window(procedure="ZipPreferences")
    s.key("alt+e", window=w)  # the Extra page (its tab and a compression choice share a name)
    wait_for(lambda: control(p.window(procedure="ZipPreferences", shot=False), "?MultipleVolume")["visible"], 5,
             what="the Extra page")
    w = p.window(procedure="ZipPreferences", shot=False)
    if control(w, "?MultipleVolume")["checked"] != on:
        s.click_control(w, "?MultipleVolume")
        wait_for(lambda: control(p.window(procedure="ZipPreferences", shot=False), "?MultipleVolume")["checked"] == on,
                 5, what="the multiple-volume box to change")
    s.shoot_window(p.window(procedure="ZipPreferences", shot=False))
    s.click_control(p.window(procedure="ZipPreferences", shot=False), "?OK")
    p.gone(procedure="ZipPreferences")


def found_under(folder, name):
    for root, _dirs, files in os.walk(folder):
        if name in files:
            return os.path.join(root, name)
    return None


def split_and_self_extracting(s):
    """A split archive Info-ZIP's zip made (zip -s) is opened and extracted; a new archive zipped
    with "Create multiple-volume files when zipping" comes out as volumes that Info-ZIP joins and
    tests; a new archive named setup.exe is a self-extracting one that unpacks itself."""
    source = os.path.join(s.home, "garden")
    os.makedirs(source)
    big = os.urandom(2000000)  # more than one volume of a 3.5-inch disk
    with open(os.path.join(source, "big.bin"), "wb") as f:
        f.write(big)
    with open(os.path.join(source, "note.txt"), "w") as f:
        f.write("water the roses\n")
    subprocess.run(["zip", "-q", "-r", "-D", "-s", "512k", os.path.join(s.home, "split.zip"), "."], cwd=source,
                   check=True)
    check(os.path.exists(os.path.join(s.home, "split.z03")), "zip made volumes: %s" % sorted(os.listdir(s.home)))
    p = s.start("qmtbacka", cwd=s.home)

    open_archive(s, p, os.path.join(s.home, "split.zip"))
    wait_title(s, p, "split.zip")
    listed = wait_for(lambda: sorted(r["cells"][1].strip() for r in
                                     control(p.window(procedure="DisplayArchive", shot=False), "?List").get("rows", []))
                      or None, 20, what="the split archive's members listed")
    check(listed == ["big.bin", "note.txt"], "the split archive's members: %s" % listed)
    out = os.path.join(s.home, "from_split")
    os.makedirs(out)
    extract_to(s, p, out)
    wait_for(lambda: sorted(os.listdir(out)) == ["big.bin", "note.txt"], 30, what="both members extracted")
    wait_for(lambda: os.path.getsize(os.path.join(out, "big.bin")) == len(big), 10, what="big.bin whole")
    with open(os.path.join(out, "big.bin"), "rb") as f:
        check(f.read() == big, "big.bin holds what zip split")

    volumes = os.path.join(s.home, "volumes.zip")
    new_archive(s, p, volumes)
    multiple_volumes(s, p, True)
    add_file(s, p, os.path.join(source, "big.bin"))
    wait_for(lambda: os.path.exists(volumes) and os.path.exists(os.path.join(s.home, "volumes.z01")), 30,
             what="the volumes written")
    joined = subprocess.run(["zip", "-s", "0", volumes, "--out", os.path.join(s.home, "joined.zip")],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(joined.returncode == 0, "zip joins the volumes: %s" % joined.stdout.decode(errors="replace"))
    tested = subprocess.run(["unzip", "-t", os.path.join(s.home, "joined.zip")], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    check(tested.returncode == 0, "unzip tests the joined archive: %s" % tested.stdout.decode(errors="replace"))

    setup = os.path.join(s.home, "setup.exe")
    new_archive(s, p, setup)
    multiple_volumes(s, p, False)
    add_file(s, p, os.path.join(source, "note.txt"))
    wait_for(lambda: os.path.exists(setup), 30, what="setup.exe written")
    unpacked = os.path.join(s.home, "unpacked")
    os.makedirs(unpacked)
    ran = subprocess.run([setup], cwd=unpacked, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
    check(ran.returncode == 0, "setup.exe unpacks itself: %s" % ran.stdout.decode(errors="replace"))
    note = found_under(unpacked, "note.txt")
    check(note is not None, "note.txt unpacked: %s" % list(os.walk(unpacked)))
    with open(note) as f:
        check(f.read() == "water the roses\n", "note.txt holds what was zipped")


def file_types(dialog):
    return next((c.get("items", []) for c in dialog["controls"] if c.get("name") == "fileTypeCombo"), [])


def listed_files(p, title):
    """The names the file dialog's list shows."""
    w = p.window(title=title, shot=False)
    return next((c.get("items", []) for c in w["controls"] if c.get("name") == "listView"), [])


def choose_type(s, p, title, wanted):
    """Picks the file type `wanted` in the file dialog's type box, by its list and keys. The
    dialog may come late on a loaded machine (the archiver's first file dialog reads its folder)."""
    dialog = p.window(title=title, timeout=30)
    types = file_types(dialog)
    check(wanted in types, "the dialog offers %s: %s" % (wanted, types))
    current = next(c["text"] for c in dialog["controls"] if c.get("name") == "fileTypeCombo")
    open_drop_list(s, p, dialog, "fileTypeCombo")  # keys before its list shows go to the closed box
    for _ in range(types.index(wanted) - types.index(current)):
        s.key("Down")
    s.key("Return")
    wait_for(lambda: next(c["text"] for c in p.window(title=title, shot=False)["controls"]
                          if c.get("name") == "fileTypeCombo") == wanted, 5, what="%s chosen" % wanted)


def sfx_filter(s):
    """The archiver's Open dialog offers "SFX archives": chosen, it lists the self-extracting
    archive Info-ZIP made (and no zip), which opens with its members; in the New dialog it makes a
    name typed without an extension a self-extracting archive that unpacks itself."""
    source = os.path.join(s.home, "garden")
    os.makedirs(source)
    with open(os.path.join(source, "note.txt"), "w") as f:
        f.write("water the roses\n")
    folder = os.path.join(s.home, "archives")
    os.makedirs(folder)
    subprocess.run(["zip", "-q", os.path.join(folder, "sample.zip"), "note.txt"], cwd=source, check=True)
    # A self-extracting archive as Info-ZIP makes one: its stub in front of a zip, offsets fixed.
    subprocess.run(["zip", "-q", os.path.join(s.home, "inner.zip"), "note.txt"], cwd=source, check=True)
    setup = os.path.join(folder, "setup.exe")
    with open(setup, "wb") as out:
        for part in ("/usr/bin/unzipsfx", os.path.join(s.home, "inner.zip")):
            with open(part, "rb") as f:
                out.write(f.read())
    subprocess.run(["zip", "-q", "-A", setup], check=True)
    os.chmod(setup, 0o755)
    p = s.start("qmtbacka", cwd=s.home)

    menu(s, p, p.window(procedure="Main"), "File", "Open Archive...")
    title = "Open ZIP archive"
    dialog = p.window(title=title)
    s.activate(dialog)
    s.key("alt+n")
    s.key("ctrl+a")
    s.type(folder + "/")
    s.key("Return")  # into the folder
    wait_for(lambda: "sample.zip" in listed_files(p, title), 10, what="the zip listed under ZIP archives")
    check("setup.exe" not in listed_files(p, title), "ZIP archives lists no .exe: %s" % listed_files(p, title))
    choose_type(s, p, title, "SFX archives (*.exe)")
    wait_for(lambda: "setup.exe" in listed_files(p, title), 10,
             what="setup.exe listed under SFX archives: %s" % listed_files(p, title))
    check("sample.zip" not in listed_files(p, title), "SFX archives lists no zip: %s" % listed_files(p, title))
    s.shoot_window(p.window(title=title, shot=False))
    s.key("alt+n")
    s.key("ctrl+a")
    s.type("setup.exe")
    s.key("Return")
    wait_title(s, p, "setup.exe")
    listed = wait_for(lambda: [r["cells"][1].strip() for r in
                               control(p.window(procedure="DisplayArchive", shot=False), "?List").get("rows", [])]
                      or None, 20, what="the self-extracting archive's members listed")
    check(listed == ["note.txt"], "setup.exe's members: %s" % listed)

    # New: "SFX archives" picked, a name typed without an extension.
    menu(s, p, p.window(procedure="Main", shot=False), "File", "New Archive...")
    title = "New ZIP archive"
    choose_type(s, p, title, "SFX archives (*.exe)")
    s.key("alt+n")
    s.key("ctrl+a")
    s.type(os.path.join(folder, "garden"))
    s.key("Return")
    made = os.path.join(folder, "garden.exe")
    wait_title(s, p, "garden.exe")
    add_file(s, p, os.path.join(source, "note.txt"))
    wait_for(lambda: os.path.exists(made), 30, what="garden.exe written")
    unpacked = os.path.join(s.home, "unpacked")
    os.makedirs(unpacked)
    ran = subprocess.run([made], cwd=unpacked, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
    check(ran.returncode == 0, "garden.exe unpacks itself: %s" % ran.stdout.decode(errors="replace"))
    note = found_under(unpacked, "note.txt")
    check(note is not None, "note.txt unpacked: %s" % list(os.walk(unpacked)))
