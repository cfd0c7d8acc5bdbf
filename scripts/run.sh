#!/usr/bin/env bash
# Sets up (packages, configure, build of the programs only: the tests and benchmarks are left to
# scripts/test.sh) and starts the main program on the default data folder. OV_BUILD_DRY=1 prints
# the build command and starts nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh programs
[ -n "${OV_BUILD_DRY:-}" ] && exit 0
if [ -x build/bin/ov98 ]; then
  exec build/bin/ov98 "$@"
fi
echo "run: the programs are built, but the main program (ov98) is not there yet."
