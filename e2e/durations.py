"""Writes e2e/durations.txt from a suite's run: durations.py [LOG], LOG being ctest's
build/Testing/Temporary/LastTest.log (the default). Each journey that passed gets the seconds it
took; the journeys the run did not pass keep the seconds the file had for them.

ctest starts the tests of the highest COST first. A journey's COST is its line here (e2e/CMakeLists.txt),
so that the longest start first and none that takes minutes is left for the end of the run; a
journey the file does not name yet gets one from its time-out, which starts it among the first."""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "durations.txt")
HEAD = ("# Seconds each journey took in a run of the whole suite on two cores (scripts/test.sh under\n"
        "# taskset -c of two cores): its ctest COST, so that the longest start first. Written by\n"
        "# durations.py from that run's LastTest.log; order and size matter, not the exact figures.\n")


def read_log(path):
    took, name = {}, None
    with open(path, errors="replace") as f:
        for line in f:
            m = re.match(r"\d+/\d+ Test: e2e_(\S+)$", line)
            if m:
                name, seconds = m.group(1), None
                continue
            m = re.match(r"Test time =\s+([\d.]+) sec", line)
            if m and name:
                seconds = float(m.group(1))
                continue
            if name and line.startswith("Test Passed."):
                took[name] = seconds
                name = None
            elif name and (line.startswith("Test Failed") or line.startswith("Test Not Run")):
                name = None
    return took


def read_table():
    kept = {}
    if os.path.exists(TABLE):
        with open(TABLE) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    name, seconds = line.split()
                    kept[name] = float(seconds)
    return kept


def main():
    log = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "Testing", "Temporary",
                                                             "LastTest.log")
    took = read_log(log)
    if not took:
        sys.exit("no passed journey in %s" % log)
    table = read_table()
    table.update(took)
    with open(TABLE, "w") as f:
        f.write(HEAD)
        for name in sorted(table):
            f.write("%s %d\n" % (name, round(table[name])))
    print("%d journeys from %s, %d kept from before" % (len(took), log, len(table) - len(took)))


if __name__ == "__main__":
    main()
