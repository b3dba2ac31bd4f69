#!/usr/bin/env bash
# Presses around a change of focus, in the real game, in a real (virtual)
# window, under a real window manager. A key is pressed only when the game
# sees it go down while its window has the focus: one down when the focus
# comes back (held through the change, or pressed in another window) is held,
# and counts once let go and pressed again; one up then and pressed after is
# a press at once. On the title's menus and on a strike in a two-player duel.
#
# Each case starts the game on one Xvfb server with openbox, moves the focus
# with xdotool as a player would (XTEST keys, which the server repeats like
# a held key), then compares what the window shows with pictures that
# kazanami-replay draws (the same rasteriser draws both, so they match
# exactly): the title after one press and after two, and the marks of a won
# round along the top of the duel, the left's or the right's. Then Escape
# must end the game with code 0 and nothing from a sanitizer on stderr.
#
# Another program's grab of the keyboard (a desktop menu, a window switcher)
# takes the keys without taking the focus: a key let go during it, and
# Escape pressed during it and let go in the game's window, must each count
# their next press. Each of the eight buttons is tried as the title's
# decide, by a button file that swaps it with Z's.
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
# (the course menu), as the replay draws them; and a two-player duel's
# second round, after the left duellist (Z) or the right one (M) won the
# first.
reference() {  # name script frame
  printf '%b' "$2" >"$WORK/$1.txt"
  (cd "$WORK/run" && "$REPLAY" --random 0 --frames "$3" --input "$WORK/$1.txt" --shot "$3:$WORK/$1.png") ||
    { echo "focus_keys: kazanami-replay could not draw the $1 picture" >&2; exit 2; }
}
TWO_PLAYERS='scene:title+60 Z tap\n+10 Right tap\n+10 Z tap\n+10 Z tap\n+10 Z tap\n+10 Z tap\n'
reference press-start '' 200
reference one-press 'scene:title+60 Z tap\n' 200
reference two-presses 'scene:title+60 Z tap\n+10 Z tap\n' 200
# The first round's strike comes 20 frames after the signal; frame 1000 is in
# the second round's wait for its signal.
reference left-won "${TWO_PLAYERS}sound:SE_雷+20 Z tap\n" 1000
reference right-won "${TWO_PLAYERS}sound:SE_雷+20 M tap\n" 1000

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

tap() { xdotool key "$1"; sleep 0.15; }

failed=0
# run_case NAME REGION EXPECTED STEPS...: REGION is where the game's frame is
# compared with the pictures: "all" for the title, the top band of win marks
# for the duel.
run_case() {
  local name=$1 region=$2 expect=$3 shown rc verdict=ok note=""
  shift 3
  (cd "${RUN:-$WORK/run}" && XDG_CONFIG_HOME="$WORK/config" exec "$GAME") >"$WORK/stdout" 2>"$WORK/stderr" &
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
  if "$@"; then
    if [ "$region" = all ]; then
      sleep 0.5
      shown=$($PY "$HELPER" which "$GAME_WINDOW" 0 all "one-press=$WORK/one-press.png" \
              "two-presses=$WORK/two-presses.png")
    else
      # The next round's introduction, its name plates over the band, ends
      # four seconds after the strike.
      shown=$($PY "$HELPER" which "$GAME_WINDOW" 12 "$region" "left-won=$WORK/left-won.png" \
              "right-won=$WORK/right-won.png")
    fi
    [ "$shown" = "$expect" ] || { verdict=FAIL; note="shows $shown"; }
  else
    verdict=FAIL
    note="a step failed (the duel's signal did not come, or the grab)"
  fi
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
  printf '%-4s  %-68s expected %-11s %s\n' "$verdict" "$name" "$expect" "$note"
  [ $verdict = ok ] || failed=$((failed + 1))
}

# ---- On the title's menus: Z opens the first menu, then the course menu.

two_presses() {
  xdotool key z; sleep 0.3
  xdotool key z
}
# Z held long enough to repeat, the focus away for a second and back.
held_through() {
  xdotool keydown z; sleep 1.0
  to "$DECOY"; sleep 1.0
  to "$GAME_WINDOW"; sleep 1.0
  xdotool keyup z
}
# Back before the key has begun to repeat: the window hears of it only
# by its first repeat.
held_through_quickly() {
  xdotool keydown z; sleep 0.1
  to "$DECOY"; sleep 0.2
  to "$GAME_WINDOW"; sleep 1.5
  xdotool keyup z
}
# Let go while away, pressed again soon after the return: a new press.
released_away() {
  xdotool keydown z; sleep 0.5
  to "$DECOY"; xdotool keyup z; sleep 0.5
  to "$GAME_WINDOW"; sleep 0.3
  xdotool key z
}
# Pressed in the other window and held as the game takes the focus: no press
# until let go and pressed again.
pressed_away() {
  to "$DECOY"; xdotool keydown z; sleep 1.0
  to "$GAME_WINDOW"; sleep 1.0
  xdotool keyup z; sleep 0.3
  xdotool key z
}

# ---- On a duel's strike: two players, so nobody strikes unless this script
# does. Z is the left duellist, M the right one.

to_two_player_duel() { tap z; tap Right; tap z; tap z; tap z; }
# Z, the last decide of the menus, held into the duel; after the signal the
# focus goes away, Z is let go there and pressed soon after the return: the
# left's strike.
duel_released_away() {
  to_two_player_duel; xdotool keydown z
  $PY "$HELPER" wait-signal "$GAME_WINDOW" 30 || return 1
  to "$DECOY"; xdotool keyup z; sleep 0.5
  to "$GAME_WINDOW"; sleep 0.3
  xdotool key z
}
# After the signal Z is pressed in the other window and held as the game
# takes the focus: no strike. M then strikes for the right.
duel_pressed_away() {
  to_two_player_duel; tap z
  $PY "$HELPER" wait-signal "$GAME_WINDOW" 30 || return 1
  to "$DECOY"; xdotool keydown z; sleep 1.0
  to "$GAME_WINDOW"; sleep 1.0
  xdotool keyup z; sleep 0.3
  xdotool key m
}

# ---- Another program grabs the keyboard; the game's window keeps the focus.

grab() {
  coproc GRAB { exec $PY "$HELPER" grab; }
  PIDS+=("$GRAB_PID")
  local said=""
  read -r -t 10 said <&"${GRAB[0]}"
  [ "$said" = grabbed ]
}
ungrab() {
  local said=""
  echo >&"${GRAB[1]}"
  read -r -t 10 said <&"${GRAB[0]}"
  [ "$said" = released ]
}
# KEY held as the grab begins and let go during it; Escape pressed during it
# (as it closes a desktop menu) and let go in the game's window before it
# repeats; then KEY pressed again: a press, and the case's one Escape at the
# end must still end the game.
let_go_in_grab() {  # KEY
  xdotool keydown "$1"; sleep 0.3
  grab || return 1
  xdotool keyup "$1"; sleep 0.2
  xdotool keydown Escape; sleep 0.2
  ungrab || return 1
  sleep 0.2; xdotool keyup Escape; sleep 0.5
  xdotool key "$1"
}
# KEY held through the whole grab and after it, repeating: no second press.
held_through_grab() {  # KEY
  xdotool keydown "$1"; sleep 0.3
  grab || return 1
  sleep 0.5
  ungrab || return 1
  sleep 1.5; xdotool keyup "$1"
}
# A run folder whose button file makes the key with DirectInput code $2 the
# decide button, in place of Z; prints its path.
decide_by() {  # NAME CODE
  local run="$WORK/run-$1"
  mkdir -p "$run"
  ln -sf "$ROOT/data/gazo" "$ROOT/data/oto" "$ROOT/data/csv" "$run/"
  $PY - "$run/configsave.dat" "$2" <<'PYTHON'
import struct, sys
pads = [1, 2, 3, 0, 7, 6, 4, 8]
keys = [203, 205, 200, 208, 44, 45, 46, 30]
code = int(sys.argv[2])
keys[keys.index(code)], keys[4] = 44, code
with open(sys.argv[1], "wb") as out:
    out.write(struct.pack("<16i", *pads, *keys))
PYTHON
  echo "$run"
}

TOP=0,0,512,32
run_case "two plain presses" all two-presses two_presses
run_case "Z held through a change of focus" all one-press held_through
run_case "Z held through a quick change of focus" all one-press held_through_quickly
run_case "Z let go while away, pressed again 0.3 s after the return" all two-presses released_away
run_case "Z pressed in another window, held as the focus returns, pressed again" all one-press pressed_away
run_case "duel: Z let go while away after the signal, pressed 0.3 s after the return" $TOP left-won duel_released_away
run_case "duel: Z pressed in another window after the signal and held as the focus returns" $TOP right-won duel_pressed_away
for key in Left:203 Right:205 Up:200 Down:208 z:44 x:45 c:46 a:30; do
  RUN=$(decide_by "${key%:*}" "${key#*:}") run_case "${key%:*} (as decide) let go during a grab, Escape let go after it" \
    all two-presses let_go_in_grab "${key%:*}"
done
run_case "Z held through a grab and after it" all one-press held_through_grab z
RUN=$(decide_by Down 208) run_case "Down (as decide) held through a grab and after it" all one-press held_through_grab Down

[ $failed -eq 0 ]
