#!/usr/bin/env bash
# Sets up (packages, configure, build) and runs every test. X11 tests get a private Xvfb with
# openbox, started here and stopped on exit. Extra arguments go to ctest (e.g. -R Date).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# The fuzz targets, built with clang (never run) so that they cannot rot unseen; a build of its
# own before the tests rather than beside the journeys, whose waits it would slow.
cmake -DSOURCE="$PWD" -DBINARY="$PWD/build/fuzz-clang" -DCXX=clang++ -DCC=clang -P cmake/fuzz_build.cmake

work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

pids=()
cleanup() {
  local rc=$?
  # A failed run says how the X11 tests' display and window manager fared: a window manager gone
  # midway fails every X11 test after it.
  if ((rc != 0)) && [ -n "${wm:-}" ]; then
    kill -0 "$wm" 2>/dev/null || echo "openbox, the X11 tests' window manager, ended during the run"
    for log in "$work/openbox.log" "$work/xvfb.log"; do
      [ -s "$log" ] && { echo "--- $(basename "$log"):"; tail -n 40 "$log"; }
    done
  fi
  ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# -r: no key auto-repeat; a key release held up on a loaded machine would press the key again.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -r 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
# Waited for as long as a busy machine needs (Xvfb compiles its keymap first), and never started
# on without: openbox started before the display was there ended at once, and every X11 test failed.
for _ in $(seq 1200); do grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break; sleep 0.1; done
if ! grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; then
  echo "Xvfb did not start in 120 s:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(cat "$work/display")"
# Started again where it ended before it had the display (once it failed to open a display Xvfb
# had just announced, on a machine at load 15).
for _ in $(seq 1200); do
  if [ -z "${wm:-}" ] || ! kill -0 "$wm" 2>/dev/null; then
    openbox >>"$work/openbox.log" 2>&1 &
    wm=$!
    pids+=("$wm")
  fi
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; then
  echo "openbox did not start in 120 s:" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

# Two pools of slots (a resource file for ctest). "cores": three slots a core, and three more on
# top: a test of a test program takes three, an end-to-end journey two (cmake/orvane.cmake). A
# journey keeps a core busy a sixth of its time: on two cores four run at once (three with two
# slots a core); twice as many made their waits for windows run out on a loaded machine. "waits":
# eight slots, one for each journey that mostly waits for a task to fall due on the wall clock (a
# fifteenth of a core); in the cores pool they held slots that the other tests could have used.
# Their waits set the run's time: on two cores, five at once ended some five minutes after the
# other tests (5,000 s of waiting in all, the processors busy two thirds of the time); seven, with
# 7,000 s of waiting, ended with the other tests only once the cores pool's journeys had become
# quicker. Nine waiting beside four journeys failed three tests of a run on two cores. The cores
# pool keeps its nine on two cores: with eight, where the journeys fit as well, the test
# programs' suites, which run after the journeys, ran two at once instead of three for their last
# four minutes. Not more: on eight cores ten of them starting at once beside the other journeys
# held a first start's window for seconds.
cores=$((3 * $(nproc) + 3)) waits=8
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cores": [{"id": "0", "slots": %d}], "waits": [{"id": "0", "slots": %d}]}]}\n' \
  "$cores" "$waits" >"$work/resources.json"
ctest --test-dir build -j"$((cores + waits))" --resource-spec-file "$work/resources.json" --output-on-failure "$@"
