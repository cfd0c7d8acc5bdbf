"""Runs a benchmark under a set load: busy processes on the same cores as the benchmark.

    taskset -c 2-7 /usr/bin/python3 bench/load.py [--busy N] [--load L] [--settle S] -- COMMAND ...

Starts N processes that only spin (N = the cores this process may use, by default: one for each,
so that every core the benchmark may use is shared with one process that never sleeps), each
bound to one of those cores in turn, then waits until the one-minute load average reaches L (8
by default) or S seconds have passed (90 by default), and runs COMMAND with the same cores. The
busy processes end with it. The load average, the cores and the number of busy processes are
printed before and after, so that figures taken under it can be told apart from quiet ones.

The busy processes run in the command's own session, so that the processor is shared process by
process, as the load average counts it. With the kernel's automatic scheduling groups
(sched_autogroup_enabled) a process in a session of its own weighs as much as a whole session:
eighteen busy processes each in its own session beside a test suite left the suite's twenty-eight
tests (one session) a nineteenth of six cores, a third of one core among them (a journey's filter
that takes 3 s alone took 122 s), where the load average read 6 a core. --sessions runs each in a
session of its own all the same (a load that counts each busy process as another user's desktop
session).

The load average counts the whole machine: on a machine others use as well it reads more than the
busy processes make; the number of busy processes per core is what this script holds the same from
one run to the next.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

SPIN = "while True:\n    pass\n"


def loadavg():
    with open("/proc/loadavg") as f:
        return f.read().split()[:3]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--busy", type=int, default=None, help="busy processes (default: one per usable core)")
    ap.add_argument("--load", type=float, default=8.0, help="one-minute load average to wait for")
    ap.add_argument("--settle", type=float, default=90.0, help="seconds to wait for it at most")
    ap.add_argument("--sessions", action="store_true", help="each busy process in a session of its own")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        ap.error("no command to run")
    cores = sorted(os.sched_getaffinity(0))
    busy = len(cores) if args.busy is None else args.busy

    spinners = []
    # A TERM ends the command and the busy processes as an interrupt does.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        for i in range(busy):
            core = cores[i % len(cores)]
            # In the command's session unless asked (see above).
            p = subprocess.Popen([sys.executable, "-c", SPIN], stdin=subprocess.DEVNULL,
                                 start_new_session=args.sessions,
                                 preexec_fn=lambda c=core: os.sched_setaffinity(0, {c}))
            spinners.append(p)
        until = time.time() + args.settle
        while float(loadavg()[0]) < args.load and time.time() < until:
            time.sleep(1)
        print("load.py: %d busy on cores %s; load before %s" % (busy, ",".join(map(str, cores)), " ".join(loadavg())),
              flush=True)
        code = subprocess.call(command)
        print("load.py: load after %s" % " ".join(loadavg()), flush=True)
        return code
    finally:
        for p in spinners:
            p.send_signal(signal.SIGTERM)
        for p in spinners:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


if __name__ == "__main__":
    sys.exit(main())
