#!/usr/bin/env bash
# Installs the build into a temporary prefix, and once more into a staging folder with DESTDIR, and
# checks what a desktop needs of each: the programs (linked into bin, with the files they read and
# the shared libraries they load beside them, found there by a RUNPATH of $ORIGIN whatever folder
# the installation lands in), every library in one copy per process, the command-line programs
# started from the installed folder, the application icon, and a desktop entry that
# desktop-file-validate accepts and whose icon and programs are the installed ones. The windowed
# programs and the desktop entry's commands are started under a display by the journey
# e2e/journeys/installed.py.
set -euo pipefail
build=$1
libdir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# What the test starts finds its libraries as a user's shell does: by nothing but the programs' own.
unset LD_LIBRARY_PATH LD_PRELOAD

fail() { echo "install_test: $*" >&2; exit 1; }
programs=(ov98 ov_rpts ov_impex tessel ovftp qmtback qmtbacka ov_pop)
helpers=(httpget killproc executeas tpsfix)

# The ELF files of an installed program folder (by their first four bytes, read by the shell: the
# checks below stay within a few processes a file).
elf_files() {
  local f magic
  for f in "$1"/* "$1"/.[!.]*; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    LC_ALL=C IFS= read -r -d '' -n 4 magic <"$f" || true
    [ "$magic" = $'\x7fELF' ] && echo "$f"
  done
  return 0
}

check_installation() {
  local prefix=$1 what=$2
  local folder=$prefix/$libdir/orvane
  local entry=$prefix/share/applications/orvane.desktop
  [ -f "$entry" ] || fail "$what: no desktop entry"
  desktop-file-validate "$entry" || fail "$what: desktop-file-validate rejects $entry"
  local icon
  icon=$(sed -n 's/^Icon=//p' "$entry" | head -1)
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$what: no icon '$icon' in the hicolor theme"
  grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" || fail "$what: the icon is no SVG picture"
  # Every command of the entry (the main one and its actions) is an installed program.
  local program
  while read -r program; do
    [ -x "$prefix/bin/$program" ] || fail "$what: Exec=$program is not an installed program"
  done < <(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  for p in "${programs[@]}"; do
    [ -x "$prefix/bin/$p" ] || fail "$what: $p is not installed in bin"
    # A relative link: the installation works wherever its folder is moved or staged.
    [[ "$(readlink "$prefix/bin/$p")" != /* ]] || fail "$what: bin/$p is an absolute link"
  done
  # The link leads to the program's own folder, where its companions and files lie.
  local real
  real=$(readlink -f "$prefix/bin/ov98")
  [ "$real" = "$(readlink -f "$folder/ov98")" ] || fail "$what: bin/ov98 leads to $real"
  for h in "${helpers[@]}"; do
    [ -x "$folder/$h" ] || fail "$what: $h is not beside the programs"
  done
  [ -f "$folder/KEYCODES.TXT" ] || fail "$what: KEYCODES.TXT is not beside the programs"
  [ -f "$prefix/share/doc/orvane/help/index.html" ] || fail "$what: the user manual is not installed in share/doc/orvane/help"

  # Each program and library finds the project's libraries beside itself, and only there. With
  # `first`, the folder of an installation already checked: a file the same there, byte for byte,
  # that loads libraries the same there too resolves the same symbols, and is read by the loader
  # without relocations (ldd -r binds every symbol of Qt's libraries: most of the test's time).
  local first=${3:-} f name out runpath line lib path ours
  local -a files
  mapfile -t files < <(elf_files "$folder")
  [ "${#files[@]}" -gt "${#programs[@]}" ] || fail "$what: only ${#files[@]} programs and libraries in $folder"
  for f in "${files[@]}"; do
    name=${f##*/}
    if [ -n "$first" ] && cmp -s "$f" "$first/$name"; then
      out=$(ldd "$f" 2>&1) || fail "$what: ldd $f: $out"
      while read -r lib _ path _; do
        [[ $lib == libov_* || $lib == libnetwire* ]] || continue
        cmp -s "$path" "$first/$lib" || { out=; break; }
      done <<<"$out"
    else
      out=
    fi
    # With its relocations done: a library that calls into another it does not load fails here.
    [ -n "$out" ] || out=$(ldd -r "$f" 2>&1) || fail "$what: ldd $f: $out"
    [[ $out != *'not found'* ]] || fail "$what: $name lacks libraries:
$(grep 'not found' <<<"$out")"
    [[ $out != *'undefined symbol'* ]] || fail "$what: $name calls what nothing it loads defines:
$(grep 'undefined symbol' <<<"$out" | head -5 | c++filt)"
    ours=0
    while read -r lib _ path _; do
      [[ $lib == libov_* || $lib == libnetwire* ]] || continue
      ours=1
      # -ef: the same file, links followed (the loader names it by the RUNPATH it went by).
      [ "$path" -ef "$folder/$lib" ] || fail "$what: $name loads $lib from $path, not from its own folder"
    done <<<"$out"
    runpath=
    while read -r line; do
      [[ $line =~ \((RUNPATH|RPATH)\).*\[(.*)\] ]] && runpath="${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
    done < <(readelf -d "$f")
    if [[ $f == *.so ]] || ((ours)); then
      [ "$runpath" = 'RUNPATH $ORIGIN' ] || fail "$what: $name has '$runpath', not the RUNPATH \$ORIGIN"
    else
      [ -z "$runpath" ] || [ "$runpath" = 'RUNPATH $ORIGIN' ] || fail "$what: $name has '$runpath'"
    fi
  done
  # The first installation's files all stand in the other one too.
  if [ -n "$first" ]; then
    local -a before
    mapfile -t before < <(elf_files "$first")
    [ "${#before[@]}" = "${#files[@]}" ] || fail "$what: ${#files[@]} programs and libraries, not ${#before[@]} as in $first"
  fi
}

# One copy of each library per process: no function or variable of the project is defined in two
# of its shared libraries, nor in a program and a library it loads (as a static library linked into
# both would do, each copy with its own state).
check_one_copy() {
  local folder=$1 f
  local -a libs
  mapfile -t libs < <(find "$folder" -maxdepth 1 -name 'lib*.so' | sort)
  [ "${#libs[@]}" -gt 0 ] || fail "no shared libraries in $folder"
  # Strong definitions only: inline functions and template instances may stand in several.
  for f in "${libs[@]}"; do
    nm -D --defined-only "$f" | awk -v lib="$(basename "$f")" '$2 ~ /^[TDBR]$/ && $3 ~ /2ov/ { print $3, lib }'
  done | sort >"$work/library-symbols"
  local twice
  awk '{ print $1 }' "$work/library-symbols" >"$work/library-names"
  twice=$(uniq -d "$work/library-names" | head -5)
  [ -z "$twice" ] || fail "defined in two libraries: $(grep -F -f <(echo "$twice") "$work/library-symbols" | c++filt | head -10)"
  for f in $(elf_files "$folder"); do
    case ${f##*/} in lib*.so) continue ;; esac
    twice=$(nm --defined-only "$f" 2>/dev/null | awk '$2 ~ /^[TDBR]$/ && $3 ~ /2ov/ { print $3 }' | sort -u |
      join - "$work/library-names" | head -5)
    [ -z "$twice" ] || fail "$(basename "$f") holds its own copy of library code: $(c++filt <<<"$twice")"
  done
}

# The command-line programs start from the installed folder and answer a harmless command line
# (their usage) with their own exit code, not the loader's 127.
check_starts() {
  local prefix=$1 what=$2 folder=$1/$libdir/orvane
  local -A usage=([httpget]=1 [killproc]=2 [tpsfix]=3)
  local name code out
  for name in "${!usage[@]}"; do
    code=0
    out=$(cd "$work" && "$folder/$name" 2>&1) || code=$?
    [ "$code" = "${usage[$name]}" ] || fail "$what: $name ended with $code, not its usage code ${usage[$name]}: $out"
    grep -qi usage <<<"$out" || fail "$what: $name gave no usage: $out"
  done
  code=0
  out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$prefix/bin/ov_impex" 2>&1) || code=$?
  [ "$code" = 2 ] && grep -q '^usage: ov_impex' <<<"$out" || fail "$what: bin/ov_impex ended with $code: $out"
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
check_installation "$prefix" "--prefix"
check_one_copy "$prefix/$libdir/orvane"
check_starts "$prefix" "--prefix"

# A package build stages the installation under DESTDIR; moved to its place later, it runs there
# as it does in the staging folder.
DESTDIR=$work/stage cmake --install "$build" --prefix /opt/orvane >/dev/null
[ -x "$work/stage/opt/orvane/bin/ov98" ] || fail "DESTDIR: nothing installed under the staging folder"
mv "$work/stage/opt/orvane" "$work/moved"
check_installation "$work/moved" "DESTDIR, moved" "$prefix/$libdir/orvane"
check_starts "$work/moved" "DESTDIR, moved"
echo "install_test: $(find "$prefix" -type f -o -type l | wc -l) files and links installed"
