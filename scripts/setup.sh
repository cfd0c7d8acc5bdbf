#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (quick when they are present),
# then configures and builds into build/: the targets named as arguments (e.g. "programs"), or
# everything. OV_BUILD_DRY=1 prints the build command instead of running it (nothing is installed,
# configured or built).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
for t in "$@"; do targets+=(--target "$t"); done
build=(cmake --build build -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}")
if [ -n "${OV_BUILD_DRY:-}" ]; then
  echo "${build[*]}"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
PKGS=(
  cmake g++ binutils ninja-build pkg-config ccache                 # build
  libgtest-dev libgmock-dev googletest libbenchmark-dev sqlite3 # tests, benchmarks (sqlite3: the import benchmark's comparison)
  qt6-base-dev qt6-svg-dev fonts-dejavu-core fonts-liberation2 # windows (qt6-svg: the icons)
  desktop-file-utils                                           # the desktop entry's check
  locales                                                      # the tests' de_DE and en_GB (below)
  libsqlcipher-dev libssl-dev                                  # tables
  sqlcipher                                                    # the page cipher's test reads and writes files with it
  libcurl4-openssl-dev                                         # mail, FTP, HTTP
  libzip-dev zip unzip 7zip                                    # zip and its oracles (zip: the backup benchmark's comparison)
  libx11-dev libxtst-dev xvfb xauth x11-utils openbox xdotool  # X11
  trayer xclip icewm jwm                                       # end-to-end tests: tray host, clipboard, window managers whose rules differ
  libxkbcommon-dev x11-xkb-utils                               # X11 key symbols, layouts in tests
  libasound2-dev                                               # sound
  clang libclang-rt-14-dev                                     # the fuzz targets, built by a test
  cups-client                                                  # printing through lp
  python3-pyftpdlib python3-openssl python3-aiosmtpd dovecot-pop3d poppler-utils python3-dateutil python3-dbusmock
  vsftpd openssl                                               # TLS tests: FTP server, the test authority
)
# Peers that only some benchmarks time against: a benchmark whose peer is missing is not built or
# skips, so setup goes on without them.
OPTIONAL_PKGS=(
  libical-dev                                                  # the recurrence benchmark's comparison
)
installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'; }
missing=() optional=()
for p in "${PKGS[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${OPTIONAL_PKGS[@]}"; do installed "$p" || optional+=("$p"); done
if ((${#missing[@]} + ${#optional[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # The tests start their own vsftpd on a free port: the system-wide one the package may have
  # started on port 21 is not wanted.
  if [[ " ${missing[*]} " == *" vsftpd "* ]] && command -v systemctl >/dev/null; then
    $SUDO systemctl disable --now vsftpd >/dev/null 2>&1 || true
  fi
fi
for p in "${optional[@]}"; do
  echo "setup: installing $p"
  $SUDO apt-get install -y -qq --no-install-recommends "$p" >/dev/null ||
    echo "setup: $p could not be installed; the benchmarks that compare with it are left out"
done

# The locales the tests run under besides C (A4 paper, day-first dates): generated once.
NEED_LOCALES=(de_DE.UTF-8 en_GB.UTF-8)
have_locale() { locale -a 2>/dev/null | sed 's/utf8/UTF-8/' | grep -qx "$1"; }
gen=()
for l in "${NEED_LOCALES[@]}"; do have_locale "$l" || gen+=("$l"); done
if ((${#gen[@]})) && [ -f /etc/locale.gen ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  for l in "${gen[@]}"; do
    grep -qx "$l UTF-8" /etc/locale.gen || $SUDO sed -i "s/^# *\($l UTF-8\)\$/\1/" /etc/locale.gen
    grep -qx "$l UTF-8" /etc/locale.gen || echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  $SUDO locale-gen >/dev/null
fi

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# gold, not mold: mold 1.10 lays out thread-local data so that some test programs fail to start
# ("cannot apply additional memory protection after relocation").
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=gold >/dev/null
"${build[@]}"
