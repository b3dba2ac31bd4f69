#!/usr/bin/env bash
# Installs the Debian 12 packages that Kazanami's scripts need, for one or
# more purposes. Only missing packages are installed, so a second run costs
# nothing and prints nothing.
#
# Usage: tools/setup.sh PURPOSE...
#   play     build and play the game (./play.sh)
#   test     build and run every test (./test.sh), the web page's included
#   web      build the web page (./web.sh)
#   package  build the Debian package and check it (./package.sh)
#   fuzz     build and run the fuzz targets (fuzz/run.sh)
set -euo pipefail

# ---- What each purpose needs ----------------------------------------------------
# One list per purpose: a package goes into the list of the purpose that
# needs it. Every purpose that compiles the game also gets `compile`.

compile=(g++ make cmake pkg-config libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libboost-dev zlib1g-dev)

# Playing needs nothing beyond compiling: keep this list short.
play=()

test=(
  # unit, kit and replay tests (which write PNG files with zlib); benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  # the asset generator and its check (the pictures' fonts are DejaVu's)
  python3 python3-pil python3-cairo python3-numpy fonts-dejavu-core fonts-dejavu-extra
  # the real window under a virtual display, driven by key presses, with a
  # window manager and other keyboard layouts
  xvfb xauth xdotool python3-xlib libxtst-dev openbox x11-xkb-utils x11-utils
  # the installed game's desktop entry, AppStream data and manual page
  desktop-file-utils appstream man-db
  # relays behind a reverse proxy (the tests run their own nginx as the
  # user, never the system's service)
  nginx
  # leak checks by hand (README)
  valgrind
  # the style checks (tools/check_style.sh): the format and clang-tidy
  clang-format clang-tidy
)

# The web page: building it (web.sh; its sheet tool packs with LZ4), then
# testing it in a real browser.
web=(emscripten flac liblz4-dev)
web_test=(chromium chromium-driver python3-selenium python3-pil)

package=(dpkg-dev lintian)

fuzz=(clang libclang-rt-dev)

# ---- Which lists a purpose installs ---------------------------------------------

wanted=()
[ $# -gt 0 ] || set -- test
for purpose in "$@"; do
  case "$purpose" in
    play) wanted+=("${compile[@]}" "${play[@]}") ;;
    test) wanted+=("${compile[@]}" "${test[@]}" "${web[@]}" "${web_test[@]}") ;;
    web) wanted+=("${compile[@]}" "${web[@]}") ;;
    package) wanted+=("${compile[@]}" "${package[@]}") ;;
    fuzz) wanted+=("${compile[@]}" "${fuzz[@]}") ;;
    *) echo "usage: $0 play|test|web|package|fuzz..." >&2; exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: run as root, or install sudo, to install: ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo "${as_root[@]}")
fi
echo "installing packages: ${missing[*]}"
# apt's own output goes to a file and is shown only when something fails; it
# waits for another installation that holds the package lock.
log=$(mktemp /tmp/kazanami-setup.XXXXXX)
trap 'rm -f "$log"' EXIT
apt=(apt-get -q -o DPkg::Lock::Timeout=600)
if ! { "${as_root[@]}" "${apt[@]}" update &&
       "${as_root[@]}" "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup: installing packages failed (apt's output above)" >&2
  exit 1
fi

# Debian starts nginx's own web server on port 80 as it installs it. The
# tests only need the program: a machine that had no nginx before gets no
# server listening either.
if [[ " ${missing[*]} " == *" nginx "* ]] && [ -d /run/systemd/system ]; then
  "${as_root[@]}" systemctl disable --now nginx.service >"$log" 2>&1 || true
  echo "setup: nginx's own service is stopped and disabled (the tests run their own nginx)"
fi
