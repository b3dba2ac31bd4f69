#!/usr/bin/env bash
# Installs what building, playing and testing Kazanami need on Debian 12.
# Only missing packages are installed, so a second run costs nothing.
# Usage: tools/setup.sh [play|test]
set -euo pipefail

build=(build-essential cmake pkg-config libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev)
play=()
test=(libgtest-dev libgmock-dev libbenchmark-dev python3 python3-pil python3-cairo
      python3-numpy zlib1g-dev fonts-dejavu-core fonts-noto-cjk clang libclang-rt-dev
      xvfb xdotool xauth valgrind libxtst-dev python3-xlib openbox x11-xkb-utils x11-utils)

case "${1:-test}" in
  play) wanted=("${build[@]}" "${play[@]}") ;;
  test) wanted=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: $0 [play|test]" >&2; exit 2 ;;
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
