#!/usr/bin/env bash
# Installs what building, playing and testing Kazanami need on Debian 12.
# Only missing packages are installed, so a second run costs nothing.
# Usage: tools/setup.sh [play|test|web]
set -euo pipefail

build=(build-essential cmake pkg-config libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev)
play=()
test=(libgtest-dev libgmock-dev libbenchmark-dev python3 python3-pil python3-cairo
      python3-numpy zlib1g-dev fonts-dejavu-core fonts-noto-cjk clang libclang-rt-dev
      xvfb xdotool xauth valgrind libxtst-dev python3-xlib openbox x11-xkb-utils x11-utils)
# The web page: building it (web.sh), then testing it in a real browser.
web=(emscripten flac)
web_test=(chromium chromium-driver python3-selenium python3-pil)

case "${1:-test}" in
  play) wanted=("${build[@]}" "${play[@]}") ;;
  test) wanted=("${build[@]}" "${test[@]}" "${web[@]}" "${web_test[@]}") ;;
  web) wanted=("${build[@]}" "${web[@]}") ;;
  *) echo "usage: $0 [play|test|web]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
