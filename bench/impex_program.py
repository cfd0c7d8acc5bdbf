"""A CSV import of to-dos through the real ov_impex program, against sqlite3's .import of the same rows.

    /usr/bin/python3 bench/impex_program.py BUILD_DIR [ROWS ...] [--out OUT_DIR]

Each size is imported IMPEX_RUNS times (3 by default), ours and the peers by turns; the median of
each is compared (a single run of the peer varies by half on a shared machine).

The CSV file is written by Python's csv module (the columns ov_impex's export names: to-do,
priority, category, notes). ov_impex ("ov_impex I TODO", as ov98's File > Import > To Do starts
it) runs under Xvfb with openbox (the end-to-end harness) in a data folder whose data file holds
one to-do; it is driven as a user drives it, by X key and mouse events: the file named in its
file dialog, OK in the import window, Return on the summary box at the end.

whole     ours as a user meets it: from the program's start (just before the driver starts the
          process) to the process's end (the file closed, which waits for the copy of the import's
          WAL into the data file, the check-point), less the three times the program sat waiting
          for the user: in its file dialog (from when the program first lists the dialog on its
          inspection channel, which answers from its event loop, to the Return that closes it),
          in the import window (from its first listing to the click on OK) and at the summary box
          (from its first listing to the Return on it). The listings are polled every 10 ms, and
          each wait ends when the driver starts sending the key or click: the waits subtracted are
          if anything shorter than the real ones. The program's answer to a Return (the import
          window listed, the process ended) is watched for while the key is being sent: the
          driver holds a key 30 ms and pauses 30 ms after it, and the program acts on the press. Counted are the start (the toolkit, fonts, the
          data file opened, the dialog made), reading the sample lines, the check of the whole
          file, storing, the key builds, the COMMIT and the end; work the program does in the
          background while its box waits for the key is not counted (a user reading the box does
          not wait for it)
ours      as the driver timed it before: from the click on OK to the summary box, plus from the
          Return on that (active) box to the process's end; the start of the program and the
          wizard's windows are not in it
peak_MB   ov_impex's peak resident memory (VmHWM), read while it shows the summary box
sqlite3   `sqlite3 NEW.db` with `.mode csv` and `.import FILE todo` (the table made by .import
          from the header: no keys, no encryption, the default rollback journal), a process of
          its own, timed whole; its peak resident memory from a run of its own under /usr/bin/time
sqlite3+keys  the same rows into a table made first with an index for each of the to-do file's
          four keys, WAL and synchronous=NORMAL as ours, check-pointed at the end (no encryption)

The whole run is held to 3.0x the first peer, with a peak memory that does not grow with the file: the
median peaks of the sizes given lie within 10% of each other.
"""

import csv
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from harness import Session, control, wait_for  # noqa: E402
from journeys.impex import answer_file_dialog  # noqa: E402

import turns  # noqa: E402

COLUMNS = ["TDO:ToDo", "TDO:Priority", "TDO:Category", "TDO:Notes"]


def write_csv(path, rows):
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, quoting=csv.QUOTE_MINIMAL)
        w.writerow(COLUMNS)
        for i in range(rows):
            w.writerow(['Call supplier about order %d, "urgent"' % i, 1 + i % 5, "Category %d" % (i % 17),
                        "Notes for item %d\r\nsecond line" % i])


def peak_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def peer_script(sql, db, home):
    """`sql` written to a script file for sqlite3, after removing `db` and its journals; the file's name."""
    for suffix in ("", "-wal", "-shm", "-journal"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)
    script = os.path.join(home, "peer.sql")
    with open(script, "w") as f:
        f.write(sql)
    return script


def run_peer(sql, db, home):
    script = peer_script(sql, db, home)
    started = time.monotonic()
    # A blocking wait, as for ours: with a time-out, the wait polls the process with sleeps of up
    # to 50 ms, which put up to 50 ms on the peer's time.
    with open(script) as f:
        subprocess.run(["sqlite3", db], stdin=f, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - started


def peer_peak_kb(sql, db, home):
    """The peak resident memory of sqlite3 running `sql` (untimed: /usr/bin/time starts it)."""
    script = peer_script(sql, db, home)
    report = os.path.join(home, "peer.time")
    with open(script) as f:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, "sqlite3", db], stdin=f,
                       stdout=subprocess.DEVNULL, check=True)
    with open(report) as f:
        return int(f.read().split()[-1])


def keyed_script(csv_path):
    q = lambda c: '"%s"' % c  # noqa: E731
    sql = "PRAGMA journal_mode = WAL;\nPRAGMA synchronous = NORMAL;\n"
    sql += "CREATE TABLE todo(%s, Done, CompletionDate, CompletionTime);\n" % ", ".join(q(c) for c in COLUMNS)
    for n, parts in enumerate([("Done", "TDO:Priority", "TDO:ToDo"), ("TDO:Priority", "Done", "TDO:ToDo"),
                               ("TDO:ToDo",), ("TDO:Category", "TDO:Priority", "TDO:ToDo")]):
        sql += "CREATE INDEX key%d ON todo(%s);\n" % (n + 1, ", ".join(q(p) for p in parts))
    # The rows into the CSV's columns (the header is skipped by a temporary table's import).
    sql += ".mode csv\n.import %s rows\n" % csv_path
    sql += "INSERT INTO todo(%s) SELECT * FROM rows;\nDROP TABLE rows;\n" % ", ".join(q(c) for c in COLUMNS)
    sql += "PRAGMA wal_checkpoint(TRUNCATE);\n"
    return sql


def first_listed(program, match, timeout=60):
    """The time the program first lists a visible window that `match`es (polled every 10 ms)."""
    wait_for(lambda: [w for w in program.windows() if match(w)], timeout, interval=0.01,
             what="%s to show a window" % program.name)
    return time.monotonic()


def watched_while(send, watch):
    """send() (a key or click to the program) while watch() waits on another thread for what the
    program does in answer; what watch() returned. The driver's key command holds the key 30 ms
    and pauses 30 ms after letting go, while the program acts on the press: a wait begun after
    send() would put the driver's 60 ms on the program's time."""
    got = {}

    def run():
        try:
            got["value"] = watch()
        except BaseException as e:  # noqa: B036 -- handed to the driver's thread
            got["error"] = e
    t = threading.Thread(target=run, daemon=True)
    t.start()
    send()
    t.join()
    if "error" in got:
        raise got["error"]
    return got["value"]


def import_once(s, csv_path, rows):
    """ov_impex started on the data folder, driven through its windows; (whole, ours, stored,
    closing, waits, peak in kB, start, opening, at_box) with the times in s: start from the exec to
    the file dialog listed, opening from the Return in the dialog to the import window listed,
    at_box the summary box's wait for the key (left out of whole)."""
    begun = time.monotonic()
    impex = s.start("ov_impex", "I", "TODO", cwd=s.data, wait=False)
    # The file dialog: the path typed into it, then Return.
    dialog_seen = first_listed(impex, lambda w: w["class"] == "QFileDialog")
    dialog = impex.window(cls="QFileDialog", timeout=15, shot=False)
    s.activate(dialog)
    s.key("ctrl+a")
    s.type(csv_path)
    dialog_answered = time.monotonic()
    window_seen = watched_while(lambda: s.key("Return"),
                                lambda: first_listed(impex, lambda w: w["procedure"].lower() == "importtodo"))
    # The import window: OK clicked once it holds still.
    w = impex.window(procedure="ImportTodo", timeout=60, shot=False)  # placed and holding still
    ok = control(w, "?OK")
    started = time.monotonic()
    s.click(ok["x"] + ok["w"] // 2, ok["y"] + ok["h"] // 2)
    box = wait_for(lambda: [x for x in impex.windows() if x["class"] == "QMessageBox"], 3600, interval=0.01,
                   what="the import's summary")[0]
    box_seen = time.monotonic()
    stored = box_seen - started
    peak = peak_kb(impex.proc.pid) if hasattr(impex, "proc") else 0
    said = " ".join(c.get("text", "") for c in box["controls"])
    if ("%d records imported" % rows) not in said:
        raise RuntimeError("the import says: %r" % said)
    s.activate(box)  # the box made active first: the harness's wait for that is not the program's time
    answered = time.monotonic()

    def ends():
        # A blocking wait, as the peer's: a wait with a time-out polls, and adds up to 50 ms.
        return impex.proc.wait(), time.monotonic()
    code, ended = watched_while(lambda: s.key("Return"), ends)
    closing = ended - answered
    if code != 0:
        raise RuntimeError("ov_impex ended with %s" % code)
    waits = (dialog_answered - dialog_seen) + (started - window_seen) + (answered - box_seen)
    return (ended - begun - waits, stored + closing, stored, closing, waits, peak, dialog_seen - begun,
            window_seen - dialog_answered, answered - box_seen)


def main():
    args = [a for a in sys.argv[1:]]
    out = None
    if "--out" in args:
        i = args.index("--out")
        out = args[i + 1]
        del args[i:i + 2]
    if not args:
        sys.stderr.write(__doc__)
        return 2
    build = args[0]
    sizes = [int(a) for a in args[1:]] or [100000]
    repeats = int(os.environ.get("IMPEX_RUNS", "3"))
    out = out or os.path.join(build, "bench-out", "impex_program")
    over = False
    peaks = []
    with Session("impex_program", build, out) as s:
        for rows in sizes:
            path = os.path.join(s.home, "todo-%d.csv" % rows)
            write_csv(path, rows)
            mb = os.path.getsize(path) / 1048576
            db = os.path.join(s.home, "peer.db")

            def ours_run(_):
                for name in os.listdir(s.data):
                    os.remove(os.path.join(s.data, name))
                subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "todos", "1"], env=s.env, check=True)
                figures = import_once(s, path, rows)  # whole, ours, stored, closing, waits, peak, start, opening, at_box
                records = len(s.records("TODO"))
                if records != rows + 1:
                    raise RuntimeError("%d to-dos stored, %d wanted" % (records, rows + 1))
                return figures

            times = turns.by_turns(repeats, [
                ("ours", ours_run),
                ("plain", lambda _: run_peer(".mode csv\n.import %s todo\n" % path, db, s.home)),
                ("keyed", lambda _: run_peer(keyed_script(path), db, s.home)),
            ])
            runs = [o[:6] + (p, k) + o[6:] for o, p, k in zip(times["ours"], times["plain"], times["keyed"])]
            plain_peak = peer_peak_kb(".mode csv\n.import %s todo\n" % path, os.path.join(s.home, "peer.db"), s.home)
            # The median run of each (ours and the peers ran by turns, under the same load).
            med = [sorted(r[i] for r in runs)[len(runs) // 2] for i in range(8)]
            whole, ours, stored, closing, waits, peak, plain, keyed = med
            ratio = whole / plain
            over = over or ratio > 3.0
            peaks.append(peak)
            print("%8d rows (%.1f MB), median of %d: ov_impex whole %.2f s (%.2f s of waits for the user left out) "
                  "-> %.2fx (target 3.0x) | the old way %.2f s (stored %.2f s, closing %.2f s) -> %.2fx | "
                  "peak %.1f MB | sqlite3 plain %.2f s, peak %.1f MB | sqlite3 4 indexes, WAL %.2f s -> %.2fx" %
                  (rows, mb, len(runs), whole, waits, ratio, ours, stored, closing, ours / plain, peak / 1024, plain,
                   plain_peak / 1024, keyed, whole / keyed),
                  flush=True)
            print("          each run (whole / old way / plain, peak; the start to the file dialog, the dialog's "
                  "Return to the import window, the summary box's wait for the key): " +
                  ", ".join("%.2f / %.2f / %.2f, %.1f MB; %.2f, %.2f, %.2f" %
                            (r[0], r[1], r[6], r[5] / 1024, r[8], r[9], r[10]) for r in runs) +
                  "; load %s" % turns.load(3), flush=True)
    if len(peaks) > 1:
        spread = max(peaks) / min(peaks) - 1
        over = over or spread > 0.10
        print("peak memory from %.1f to %.1f MB across the sizes: %.1f%% apart (at most 10%%)" %
              (min(peaks) / 1024, max(peaks) / 1024, 100 * spread))
    print("load average %s" % turns.load(3))
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
