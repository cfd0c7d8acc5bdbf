#!/usr/bin/env bash
# What scripts/run.sh asks the build for: the programs, their helpers and libraries, and none of
# the tests, benchmarks or fuzz targets (those are scripts/test.sh's). The build command comes from
# the script itself (OV_BUILD_DRY=1 prints it); ninja says what its targets pull in.
set -euo pipefail
source_dir=$1
build=$2
fail() { echo "run_targets_test: $*" >&2; exit 1; }

command=$(OV_BUILD_DRY=1 "$source_dir/scripts/run.sh")
echo "run.sh builds: $command"
[[ $command == "cmake --build build "* ]] || fail "run.sh does not build the build folder: $command"
targets=()
read -ra words <<<"$command"
for ((i = 0; i < ${#words[@]}; ++i)); do
  [ "${words[i]}" = --target ] && targets+=("${words[i + 1]}")
done
((${#targets[@]})) || fail "run.sh builds every target"
# A machine's own choice of parallel jobs is honoured.
[[ " $(CMAKE_BUILD_PARALLEL_LEVEL=3 OV_BUILD_DRY=1 "$source_dir/scripts/run.sh") " == *" -j3 "* ]] ||
  fail "run.sh ignores CMAKE_BUILD_PARALLEL_LEVEL"

# The files the build steps make (a linker's or a compiler's "-o").
commands=$(ninja -C "$build" -t commands "${targets[@]}")
made=$(grep -o -- '-o [^ ]*' <<<"$commands" | cut -c4- | sort -u)
# Everything a user starts or the programs start, and the libraries they load.
for program in ov98 ov_rpts ov_impex tessel ovftp qmtback qmtbacka ov_pop httpget killproc executeas tpsfix; do
  grep -qx "bin/$program" <<<"$made" || fail "run.sh does not build $program"
done
for library in ov_rt ov_db ov_ui ov_os ov_files netwire; do
  grep -qx "lib/lib$library.so" <<<"$made" || fail "run.sh does not build lib$library.so"
done
# No test, benchmark or fuzz program, nor anything compiled from a test's source.
strays=$(grep -E '(_tests?|_bench|_fuzz|_probe|_helper|_child)$|^bench/|^bin/e2e_|/tests/' <<<"$made" || true)
[ -z "$strays" ] || fail "run.sh builds what only the tests need:
$strays"
echo "build steps: $(wc -l <<<"$commands") for run.sh, $(ninja -C "$build" -t commands all | wc -l) for everything"
