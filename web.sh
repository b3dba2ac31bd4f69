#!/usr/bin/env bash
# Builds the game as a static web site into build-web/site/: index.html, the
# page's script, the WebAssembly program and its data package, the manifest,
# icons and service worker that let it be installed and played offline. The
# folder works from any static web server, with no request elsewhere.
#
#   ./web.sh              build (a second run rebuilds only what changed)
#   ./web.sh serve [PORT] build, then serve it on http://127.0.0.1:PORT/ (8000)
set -euo pipefail
cd "$(dirname "$0")"
root="$PWD"

case "${1:-build}" in
  build | serve) ;;
  *) echo "usage: $0 [serve [PORT]]" >&2; exit 2 ;;
esac

tools/setup.sh web

# Debian's emscripten finds its JavaScript helpers through NODE_PATH when the
# machine's node is not Debian's own.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

out="$root/build-web"
stage="$out/data"
sounds="$out/sounds"
site="$out/site"
mkdir -p "$stage" "$sounds" "$site"

# The tool that writes each sheet in the page's form, built natively: it
# decodes the PNG with the desktop and headless kits' own decoder.
cmake -S . -B "$out/native" -DCMAKE_BUILD_TYPE=Release -DKZ_TESTS=OFF -DKZ_BENCH=OFF -DKZ_WERROR=ON > /dev/null
cmake --build "$out/native" --target kazanami-sheet -j"$(nproc)" > /dev/null
sheet_tool="$out/native/kazanami-sheet"

# The run-time data as the page gets it (the stage files, pictures and
# sounds, and a button file if there is one): every PNG as the sheet the
# game's decoder makes of it, which the page opens at no cost, and every WAV
# as FLAC, which holds exactly the same samples in about a third of the
# bytes (flac --verify decodes what it wrote and fails unless it is
# identical). The sounds are not needed before the first frame: the data
# package holds only each FLAC's first bytes, enough to check it, and the
# FLAC files themselves go into a file of their own, which the page fetches
# beside.
declare -A wanted=()
# produce TO FROM... -- COMMAND...: runs the command, which makes TO, unless TO
# is newer than every FROM (for a sheet, the tool is one: a new tool makes
# the sheets again).
produce() {
  local to="$1"
  shift
  wanted["$to"]=1
  local fresh=1
  while [ "$1" != -- ]; do
    [ "$to" -nt "$1" ] || fresh=0
    shift
  done
  shift
  [ "$fresh" = 1 ] && return 0
  mkdir -p "$(dirname "$to")"
  "$@"
}
while IFS= read -r -d '' src; do
  rel="${src#data/}"
  case "$rel" in
    *.wav)
      flac="$sounds/${rel%.wav}.flac"
      head="$stage/${rel%.wav}.flac.head"
      produce "$flac" "$src" -- flac --silent --best --verify --no-preserve-modtime --force "$src" -o "$flac"
      produce "$head" "$flac" -- sh -c 'head -c 64 "$1" > "$2"' - "$flac" "$head" ;;
    *.png) produce "$stage/${rel%.png}.sheet" "$src" "$sheet_tool" -- "$sheet_tool" "$src" "$stage/${rel%.png}.sheet" ;;
    *) produce "$stage/$rel" "$src" -- cp "$src" "$stage/$rel" ;;
  esac
done < <(find data/csv data/gazo data/oto data/configsave.dat -type f -print0 2>/dev/null)
while IFS= read -r -d '' old; do
  [ -n "${wanted[$old]:-}" ] || rm -f "$old"
done < <(find "$stage" "$sounds" -type f -print0)

emcmake cmake -S . -B "$out/cmake" -DCMAKE_BUILD_TYPE=Release -DKZ_WERROR=ON \
  -DKZ_WEB_DATA="$stage" > /dev/null
cmake --build "$out/cmake" -j"$(nproc)"

# Every file named after its content, and the page, manifest and service
# worker naming them.
/usr/bin/python3 src/web/assemble.py "$site" "$out/cmake" "$sounds" "$root"
echo "The site is in $site ($(du -sh "$site" | cut -f1))."

if [ "${1:-build}" = serve ]; then
  port="${2:-8000}"
  echo "Serving on http://127.0.0.1:$port/ (Ctrl+C ends)"
  exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
fi
