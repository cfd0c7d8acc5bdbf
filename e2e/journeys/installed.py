"""The programs as `cmake --install` leaves them, started as a user starts them: from the shell by
their links in bin (nothing but the installed folder on hand: no build tree, no LD_LIBRARY_PATH),
and from the menu by the desktop entry's own commands. Each windowed program shows its window and
is ended as its user ends it; a command-line one answers a harmless command line with its own exit
code. A program that cannot load a library ends at once with the loader's 127 and its message."""

import os
import shlex
import shutil
import subprocess

from harness import check, control, wait_for
from journeys.common import exit_program, first_start, menu
from journeys.companions import SilentServer

LOADER_FAILED = 127


def install(s):
    prefix = os.path.join(s.tmp, "installed")
    p = subprocess.run(["cmake", "--install", s.build_dir, "--prefix", prefix], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=120)
    check(p.returncode == 0, "cmake --install failed: %s" % p.stdout.decode(errors="replace")[-2000:])
    return prefix


def started(s, p, what):
    """Fails with the loader's message when the program could not start."""
    if not p.running() and p.proc.returncode == LOADER_FAILED:
        check(False, "%s did not start: %s" % (what, p.output()))
    return p


def ended(p, what, codes=(0,), timeout=15):
    code = p.wait_exit(timeout)
    check(code in codes, "%s ended with %s (expected %s); its output:\n%s" % (what, code, codes, p.output()))


def desktop_commands(entry):
    """The Exec lines of the entry's groups: {"Desktop Entry": [...], "Desktop Action X": [...]},
    split as the desktop does, with its field codes dropped."""
    commands, group = {}, None
    with open(entry, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                group = line[1:-1]
            elif line.startswith("Exec=") and group:
                words = [w for w in shlex.split(line[len("Exec="):]) if not (len(w) == 2 and w[0] == "%")]
                commands[group] = words
    return commands


def start_command(s, words, cwd=None):
    """Starts a desktop command as the menu does: its program looked up on PATH."""
    found = shutil.which(words[0], path=s.env["PATH"])
    check(found is not None, "%r of the desktop entry is on no folder of PATH" % words[0])
    check(os.path.dirname(found) == s.bin_dir, "%r of the desktop entry is %s, not the installed program" %
          (words[0], found))
    return started(s, s.start(words[0], *words[1:], cwd=cwd or s.home), " ".join(words))


def run(s):
    prefix = install(s)
    s.bin_dir = os.path.join(prefix, "bin")  # every start below is of the installed programs
    s.env["PATH"] = s.bin_dir + os.pathsep + s.env["PATH"]
    s.env.pop("LD_LIBRARY_PATH", None)

    # The main program from the shell: the data folder question, the frame, File > Exit.
    p, frame = first_start(s)
    exit_program(s, p, frame)

    # The companions that show windows, each from its link in bin.
    qmtback = started(s, s.start("qmtback", cwd=s.data), "qmtback")
    s.click_control(qmtback.window(procedure="Main", timeout=20), "Cancel")
    ended(qmtback, "qmtback")

    archiver = started(s, s.start("qmtbacka", cwd=s.home), "qmtbacka")
    menu(s, archiver, archiver.window(procedure="Main", timeout=20), "File", "Exit")
    ended(archiver, "qmtbacka")

    reports = started(s, s.start("ov_rpts", cwd=s.data), "ov_rpts")
    menu(s, reports, reports.window(procedure="Main", timeout=20), "File", "Exit")
    ended(reports, "ov_rpts")

    impex = started(s, s.start("ov_impex", "E", "TODO", cwd=s.data), "ov_impex")
    s.click_control(impex.window(procedure="ExportTodo", timeout=20), "?Cancel")
    ended(impex, "ov_impex")

    server = SilentServer()
    try:
        pop = started(s, s.start("ov_pop", "SERVER=127.0.0.1", "PORT=%d" % server.port, "USER=user",
                                 "PASSWORD=secret", "TIMEOUT=60", cwd=s.home), "ov_pop")
        s.click_control(pop.window(procedure="Main", timeout=20), "?Cancel")
        ended(pop, "ov_pop", codes=(3,))  # cancelled before the run ended
    finally:
        server.close()

    # Without its values the transfer program says how it is called, and ends with its failure.
    ftp = started(s, s.start("ovftp", cwd=s.home), "ovftp")
    box = wait_for(lambda: [w for w in ftp.windows() if w["modal"]], 20, what="ovftp's syntax message")[0]
    check("OVFTP Operation" in " ".join(c.get("text", "") for c in box["controls"]),
          "ovftp shows its command line's syntax: %r" % box["title"])
    s.key("Return", window=box)
    ended(ftp, "ovftp", codes=(255,))

    # The mail sender, unattended, on a message number that is not stored: its own exit code.
    tessel = started(s, s.start("tessel", "424242", "/AUTO", cwd=s.data), "tessel")
    ended(tessel, "tessel 424242 /AUTO", codes=(101,), timeout=30)

    # From the menu: the desktop entry's command starts the main program on the data folder chosen
    # at the first start; its action for backup and restore opens the backup program over it, the
    # restore among its operations.
    entry = os.path.join(prefix, "share", "applications", "orvane.desktop")
    commands = desktop_commands(entry)
    check("Desktop Entry" in commands, "the desktop entry has no Exec line")
    main = start_command(s, commands["Desktop Entry"])
    exit_program(s, main, main.window(procedure="Main", timeout=20))
    actions = {g: c for g, c in commands.items() if g.startswith("Desktop Action ")}
    check(actions, "the desktop entry offers no action for the backup program")
    for group, words in sorted(actions.items()):
        # Started on its own, and again while that one runs: the running one opens it then.
        main = start_command(s, words)
        frame = main.window(procedure="Main", timeout=20)
        backup_opened(s, group)
        second = start_command(s, words)
        ended(second, group + " while ov98 runs")
        backup_opened(s, group + " while ov98 runs")
        exit_program(s, main, frame)


def backup_opened(s, what):
    """The backup program's window came up, with the restore among its operations; Cancel ends it."""
    backup = s.attach("qmtback", timeout=20)
    w = backup.window(procedure="Main", timeout=20)
    check(control(w, "?Restore")["enabled"], "%s: the backup program offers the restore" % what)
    s.click_control(w, "Cancel")
    backup.wait_exit(15)
