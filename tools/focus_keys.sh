#!/usr/bin/env bash
# A key held through a change of focus, in the real game, in a real
# (virtual) window, under a real window manager: Z held on the title screen
# while the focus goes to another window and comes back must step the menu
# once, as one press; released while away and pressed again after, twice.
#
# Each case starts the game on one Xvfb server with openbox, moves the focus
# with xdotool as a player would (XTEST keys, which the server repeats like
# a held key), then compares what the window shows with the title screen's
# pictures that kazanami-replay draws for one press and for two (the same
# rasteriser draws both, so they match exactly). Then Escape must end the
# game with code 0 and nothing from a sanitizer on stderr.
#
# Usage: [KZ_XVFB_DISPLAY=N] tools/focus_keys.sh [GAME [REPLAY]]
#   GAME    the game's program (default: build/kazanami)
#   REPLAY  kazanami-replay from the same build (default: beside GAME)
#   KZ_XVFB_DISPLAY  the display number for Xvfb (default: the first free)
# Prints a line per case; exits 1 when any failed, 77 when something it
# needs is missing (Xvfb, xdotool, openbox, python3-xlib, python3-pil).
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
HELPER="$ROOT/tools/focus_keys_x.py"
PY=/usr/bin/python3
GAME=$(realpath -m "${1:-$ROOT/build/kazanami}")
REPLAY=$(realpath -m "${2:-$(dirname "$GAME")/kazanami-replay}")

missing=""
for tool in Xvfb xdotool openbox; do command -v $tool >/dev/null || missing="$missing $tool"; done
$PY -c 'import Xlib' 2>/dev/null || missing="$missing python3-xlib"
$PY -c 'import PIL' 2>/dev/null || missing="$missing python3-pil"
if [ -n "$missing" ]; then
  echo "focus_keys: missing:$missing" >&2
  exit 77
fi
for program in "$GAME" "$REPLAY"; do
  if [ ! -x "$program" ]; then
    echo "focus_keys: no program at $program (build it first)" >&2
    exit 2
  fi
done

WORK=$(mktemp -d /tmp/kazanami-focus.XXXXXX)
PIDS=()
cleanup() {
  # Only what this script started.
  for pid in "${PIDS[@]}"; do kill -9 "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The game runs in a folder that links to data/, so that its Log.txt stays
# out of data/.
mkdir -p "$WORK/run"
ln -s "$ROOT/data/gazo" "$ROOT/data/oto" "$ROOT/data/csv" "$WORK/run/"
# A sanitizer build reports libdbus's own leak at exit on X11 (SDL 2.26
# never shuts libdbus down); every other report fails the case.
printf 'leak:libdbus-1.so\n' >"$WORK/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$WORK/lsan.supp:print_suppressions=0"

# The title screen after one press of decide (the first menu) and after two
# (the course menu), as the replay draws them.
reference() {  # name script
  printf '%b' "$2" >"$WORK/$1.txt"
  (cd "$WORK/run" && "$REPLAY" --frames 200 --input "$WORK/$1.txt" --shot "200:$WORK/$1.png") ||
    { echo "focus_keys: kazanami-replay could not draw the $1 picture" >&2; exit 2; }
}
reference press-start ''
reference one-press 'scene:title+60 Z tap\n'
reference two-presses 'scene:title+60 Z tap\n+10 Z tap\n'

# The helpers are disowned, so that their ends at exit go unreported. The
# server takes the first free display, or the one KZ_XVFB_DISPLAY names.
if [ -n "${KZ_XVFB_DISPLAY:-}" ]; then
  echo "${KZ_XVFB_DISPLAY#:}" >"$WORK/display"
  Xvfb ":${KZ_XVFB_DISPLAY#:}" -noreset -screen 0 1024x768x24 -nolisten tcp 2>"$WORK/xvfb.log" &
else
  Xvfb -displayfd 9 -noreset -screen 0 1024x768x24 -nolisten tcp 9>"$WORK/display" 2>"$WORK/xvfb.log" &
fi
PIDS+=($!)
disown $!
up=""
for _ in $(seq 150); do
  if [ -s "$WORK/display" ] && DISPLAY=":$(cat "$WORK/display")" xdotool getmouselocation >/dev/null 2>&1; then
    up=yes
    break
  fi
  sleep 0.1
done
if [ -z "$up" ]; then
  echo "focus_keys: Xvfb did not start" >&2
  exit 2
fi
export DISPLAY=":$(cat "$WORK/display")"
openbox >/dev/null 2>&1 &
PIDS+=($!)
disown $!
$PY "$HELPER" decoy Decoy &
PIDS+=($!)
disown $!

find_window() {  # title; prints the id
  local id=""
  for _ in $(seq 150); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}
DECOY=$(find_window Decoy)
if [ -z "$DECOY" ]; then
  echo "focus_keys: the decoy window did not appear" >&2
  exit 2
fi

to() { xdotool windowactivate --sync "$1" 2>/dev/null; }

failed=0
run_case() {  # name expected steps...
  local name=$1 expect=$2 shown rc verdict=ok note=""
  shift 2
  (cd "$WORK/run" && exec "$GAME") >"$WORK/stdout" 2>"$WORK/stderr" &
  local game=$!
  PIDS+=($game)
  GAME_WINDOW=$(find_window Kazanami)
  if [ -z "$GAME_WINDOW" ]; then
    echo "FAIL  $name: no window"
    failed=$((failed + 1))
    kill -9 $game 2>/dev/null
    return
  fi
  to "$GAME_WINDOW"
  # The pictures and sounds load, the title fades in.
  if ! $PY "$HELPER" wait "$GAME_WINDOW" 30 "$WORK/press-start.png"; then
    echo "FAIL  $name: the title screen did not come up"
    failed=$((failed + 1))
    kill -9 $game 2>/dev/null
    wait $game 2>/dev/null
    return
  fi
  "$@"
  sleep 0.5
  shown=$($PY "$HELPER" which "$GAME_WINDOW" "one-press=$WORK/one-press.png" "two-presses=$WORK/two-presses.png")
  [ "$shown" = "$expect" ] || { verdict=FAIL; note="shows $shown"; }
  to "$GAME_WINDOW"
  xdotool key Escape
  for _ in $(seq 200); do
    kill -0 $game 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 $game 2>/dev/null; then
    kill -9 $game 2>/dev/null
    verdict=FAIL
    note="$note; still running 20 s after Escape"
  fi
  wait $game
  rc=$?
  if [ $rc -ne 0 ]; then verdict=FAIL; note="$note; exit code $rc"; fi
  if grep -qE 'AddressSanitizer|runtime error|LeakSanitizer' "$WORK/stderr"; then
    verdict=FAIL
    note="$note; sanitizer report: $(grep -m1 -E 'ERROR|runtime error' "$WORK/stderr")"
  fi
  printf '%-4s  %-52s expected %-11s %s\n' "$verdict" "$name" "$expect" "$note"
  [ $verdict = ok ] || failed=$((failed + 1))
}

# Z held long enough to repeat, the focus away for a second and back.
held_through() {
  xdotool keydown z; sleep 1.0
  to "$DECOY"; sleep 1.0
  to "$GAME_WINDOW"; sleep 1.0
  xdotool keyup z
}
# Back before the key has begun to repeat: the window hears of it only
# after the repeat delay.
held_through_quickly() {
  xdotool keydown z; sleep 0.1
  to "$DECOY"; sleep 0.2
  to "$GAME_WINDOW"; sleep 1.5
  xdotool keyup z
}
released_away() {
  xdotool keydown z; sleep 0.5
  to "$DECOY"; xdotool keyup z; sleep 0.5
  to "$GAME_WINDOW"; sleep 2.0
  xdotool key z
}
two_presses() {
  xdotool key z; sleep 0.3
  xdotool key z
}

run_case "two plain presses" two-presses two_presses
run_case "Z held through a change of focus" one-press held_through
run_case "Z held through a quick change of focus" one-press held_through_quickly
run_case "Z released while away, pressed again after" two-presses released_away

[ $failed -eq 0 ]
