"""Runs one journey of the end-to-end suite: run.py JOURNEY BUILD_DIR OUT_DIR.

A journey is a function of a module in journeys/: "first_start" runs journeys/first_start.py's
run(session), "first_start:tray_icon_drawn" its function tray_icon_drawn(session). The exit code is 0 when it
passed, 77 when it could not run at this time of day; on a failure its message, the programs' windows
and output, and a picture of the screen (in OUT_DIR) tell what went wrong.
"""

import importlib
import os
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Failure, Session, Skipped  # noqa: E402

SKIPPED = 77  # the exit code ctest counts as a test not run (SKIP_RETURN_CODE)


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    name, build_dir, out_dir = sys.argv[1:]
    module, _, function = name.partition(":")
    journey = getattr(importlib.import_module("journeys." + module), function or "run")
    try:
        # A journey may name the screen it needs ("1024x768x24"): its attribute `screen`.
        extra = {"screen": journey.screen} if getattr(journey, "screen", None) else {}
        with Session(name, build_dir, out_dir, **extra) as session:
            journey(session)
    except Skipped as e:
        print("skipped: %s" % e)
        return SKIPPED
    except Failure as e:
        traceback.print_exc()
        sys.stderr.write("FAILED: %s\npictures: %s\n" % (e, out_dir))
        return 1
    except Exception:
        traceback.print_exc()
        sys.stderr.write("pictures: %s\n" % out_dir)
        return 1
    print("passed; pictures: %s" % out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
