#!/usr/bin/env bash
# The real game in a real (virtual) window, closed in every phase of a game:
# each title menu, the fade, every phase of a duel round, the result and the
# staff screens, and while paused (the window unfocused or minimised); both by
# the window manager's close request and by Escape. Then without a sound
# device and without a display at all.
#
# Every case starts build/kazanami on its own Xvfb server, in a folder that
# links to data/ (so its Log.txt and any configsave.dat stay out of data/),
# drives it with xdotool key presses (XTEST, as a keyboard would) and timing,
# and checks: no crash, no hang (it must end within 20 s of the close, time
# enough for a sanitizer build's leak check), the exit code (0 after a close
# or Escape, 255 without a display), no sanitizer report on stderr. The duel's signal is recognised on screen, so the cases
# around it do not depend on the random wait. Prints a table of the cases and
# exits 1 when any failed, 2 when something it needs is missing.
#
# Usage: tools/window_faults.sh [-j JOBS] [--only REGEX] [--shots DIR] [GAME]
#   -j JOBS      cases run at once, each on its own X server (default: 4; the
#                cases mostly wait, but a busy machine delays their keys)
#   --only REGEX only the cases whose name matches (grep -E)
#   --shots DIR  save what the window showed just before each close
#   GAME         the game's program (default: build/kazanami)
# Needs Xvfb, xdotool and Debian's python3-xlib and python3-pil. It takes
# about two minutes with four jobs, most of it the staff screen, which needs
# the hardest course won (in the title's hidden mode, where the opponents wait
# long enough for this script to strike after the signal).
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
HELPER="$ROOT/tools/window_faults_x.py"
PY=/usr/bin/python3
JOBS=4
SHOTS=""
ONLY=""
GAME="$ROOT/build/kazanami"
while [ $# -gt 0 ]; do
  case "$1" in
    -j) JOBS=$2; shift 2 ;;
    --only) ONLY=$2; shift 2 ;;
    --shots) SHOTS=$(mkdir -p "$2" && cd "$2" && pwd); shift 2 ;;
    -h|--help) sed -n '2,26p' "$0"; exit 0 ;;
    *) GAME=$(cd "$(dirname "$1")" && pwd)/$(basename "$1"); shift ;;
  esac
done

missing=""
command -v Xvfb >/dev/null || missing="$missing xvfb"
command -v xdotool >/dev/null || missing="$missing xdotool"
$PY -c 'import Xlib' 2>/dev/null || missing="$missing python3-xlib"
$PY -c 'import PIL' 2>/dev/null || missing="$missing python3-pil"
if [ -n "$missing" ]; then
  echo "window_faults: missing Debian packages:$missing" >&2
  exit 2
fi
if [ ! -x "$GAME" ]; then
  echo "window_faults: no game program at $GAME (build it first)" >&2
  exit 2
fi

WORK=$(mktemp -d /tmp/kazanami-faults.XXXXXX)
cleanup() {
  # Only what this script started: each job's game and X server.
  for f in "$WORK"/*/game.pid "$WORK"/*/xvfb.pid; do
    [ -f "$f" ] && kill -9 "$(cat "$f")" 2>/dev/null
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A sanitizer build of the game reports one leak that is not its own: libdbus
# (which SDL opens on X11) keeps a buffer until dbus_shutdown(), which SDL
# 2.26 never calls. Every other leak or error still fails the case.
printf 'leak:libdbus-1.so\n' >"$WORK/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$WORK/lsan.supp:print_suppressions=0"

# ---- One case's plumbing (runs inside the case's own folder $C) ----------------

x() { $PY "$HELPER" "$@"; }
key() { xdotool key --delay 0 "$@"; sleep 0.25; }

start_xvfb() {
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$C/display" 2>"$C/xvfb.log" &
  echo $! >"$C/xvfb.pid"
  for _ in $(seq 300); do
    [ -s "$C/display" ] && break
    sleep 0.05
  done
  [ -s "$C/display" ] || return 1
  export DISPLAY=":$(cat "$C/display")"
}

start_game() {
  mkdir -p "$C/run"
  ln -s "$ROOT/data/gazo" "$ROOT/data/oto" "$ROOT/data/csv" "$C/run/"
  (cd "$C/run" && exec "$@" "$GAME") >"$C/stdout" 2>"$C/stderr" &
  GAME_PID=$!
  echo $GAME_PID >"$C/game.pid"
}

find_window() {
  WID=""
  for _ in $(seq 150); do
    WID=$(xdotool search --name '^Kazanami$' 2>/dev/null | head -n 1)
    [ -n "$WID" ] && break
    kill -0 "$GAME_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -n "$WID" ] || return 1
  # No window manager gives it the keyboard: do it as one would.
  xdotool windowfocus "$WID" 2>/dev/null
  sleep 0.8  # the game loads its pictures and sounds, the title comes up
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$GAME_PID/stat" 2>/dev/null || echo 0; }

# Ends the case: closes the window the chosen way, waits for the exit and
# writes one line of the table.
finish() {
  local how=$1 expect=$2 note=${3:-}
  local verdict=ok rc t0 t1 waited
  if ! kill -0 "$GAME_PID" 2>/dev/null; then
    wait "$GAME_PID"; rc=$?
    report "$how" "$expect" "$rc" "-" "FAIL" "ended before the close${note:+; $note}"
    return
  fi
  [ -n "$SHOTS" ] && x shot "$WID" "$SHOTS/$CASE-$how.png" 2>/dev/null
  t0=$(date +%s.%N)
  case "$how" in
    close) x close "$WID" ;;
    escape) key Escape ;;
  esac
  for _ in $(seq 400); do
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.05
  done
  t1=$(date +%s.%N)
  waited=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f s", b - a }')
  if kill -0 "$GAME_PID" 2>/dev/null; then
    kill -9 "$GAME_PID" 2>/dev/null
    wait "$GAME_PID" 2>/dev/null
    report "$how" "$expect" "hung" "$waited" "FAIL" "still running 20 s after the close${note:+; $note}"
    return
  fi
  wait "$GAME_PID"; rc=$?
  [ "$rc" = "$expect" ] || verdict=FAIL
  if grep -qE 'AddressSanitizer|runtime error|LeakSanitizer|Segmentation|Aborted' "$C/stderr"; then
    verdict=FAIL
    note="sanitizer or crash report on stderr${note:+; $note}"
  fi
  report "$how" "$expect" "$rc" "$waited" "$verdict" "$note"
}

report() {
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$CASE" "$1" "$2" "$3" "$4" "$5" "$6" >"$C/result"
}

fail_case() {
  report "$1" "$2" "-" "-" "FAIL" "$3"
  [ -n "${GAME_PID:-}" ] && kill -9 "$GAME_PID" 2>/dev/null
}

# Checks over one second that the game is using no processor time, as it
# must while paused; writes the note for the table.
check_paused() {
  local before after
  sleep 0.5
  before=$(cpu_ticks)
  sleep 1
  after=$(cpu_ticks)
  if [ $((after - before)) -le 2 ]; then
    PAUSE_NOTE="paused ($((after - before)) ticks of CPU in 1 s)"
    return 0
  fi
  PAUSE_NOTE="not paused: $((after - before)) ticks of CPU in 1 s"
  return 1
}

# ---- The ways into each phase ------------------------------------------------------

to_first_menu() { key z; }
to_course_menu() { key z; key z; }
# Two players: the left character's menu, the right one's, the wins menu.
to_left_chara() { key z; key Right; key z; }
to_right_chara() { to_left_chara; key z; }
to_wins_menu() { to_right_chara; key z; }
start_course() { key z; key z; key z; }   # the first course
start_two_players() { to_wins_menu; key z; }

phase() {
  case "$1" in
    press-start) sleep 0.5 ;;
    first-menu) to_first_menu; sleep 0.4 ;;
    course-menu) to_course_menu; sleep 0.4 ;;
    left-chara-menu) to_left_chara; sleep 0.4 ;;
    right-chara-menu) to_right_chara; sleep 0.4 ;;
    wins-menu) to_wins_menu; sleep 0.4 ;;
    fade) start_course; sleep 0.1 ;;
    # The duel scene starts 54 frames after the course is chosen; its intro
    # lasts 150 frames, the signal comes 330 to 570 frames after its start.
    intro) start_course; sleep 2.0 ;;
    waiting) start_course; sleep 4.6 ;;
    # Two players: nobody strikes unless this script does.
    signalled) start_two_players; x wait-signal "$WID" 30 || return 1; sleep 0.5 ;;
    decided) start_two_players; x wait-signal "$WID" 30 || return 1; key z; sleep 1.0 ;;
    # The first course lost: the opponent strikes 70 frames after the signal,
    # the fade starts 180 frames later and the result holds 30 more.
    result) start_course; x wait-signal "$WID" 30 || return 1; sleep 6.5 ;;
    staff)
      # The hidden mode: right five times with left held on press start.
      xdotool keydown Left; sleep 0.1
      for _ in 1 2 3 4 5; do key Right; done
      xdotool keyup Left; sleep 0.1
      key z; key z; key Right; key Right; key z   # the hardest course
      for _ in 1 2 3 4 5 6; do
        x wait-signal "$WID" 30 || return 1
        key z
      done
      sleep 5.5   # the last fade to the result screen
      key z       # the staff roll
      sleep 1.5 ;;
    unfocused) sleep 0.3; x unfocus ;;
    minimised) sleep 0.3; x minimise "$WID" ;;
    *) return 1 ;;
  esac
}

# run_case NAME HOW EXPECT [VAR=VALUE ...]: one game, one phase, one close.
run_case() {
  CASE=$1; local how=$2 expect=$3; shift 3
  local phase_name=${CASE%%+*}
  if ! start_xvfb; then
    fail_case "$how" "$expect" "Xvfb did not start within 15 s"
    return
  fi
  if [ "$how" = none ]; then
    # No display at all: the game must say so on one line and end with -1.
    # A login session without one still has its runtime folder (without it
    # the Wayland library prints a complaint of its own).
    mkdir -m 700 "$C/xdg"
    start_game env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$C/xdg" "$@"
    for _ in $(seq 100); do
      kill -0 "$GAME_PID" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$GAME_PID" 2>/dev/null; then
      fail_case "$how" "$expect" "still running 10 s without a display"
      return
    fi
    wait "$GAME_PID"; local rc=$? lines verdict=ok
    lines=$(wc -l <"$C/stderr")
    [ "$rc" = "$expect" ] && [ "$lines" -eq 1 ] || verdict=FAIL
    report "$how" "$expect" "$rc" "-" "$verdict" "stderr ($lines line): $(head -c 100 "$C/stderr" | head -n 1)"
    return
  fi
  start_game env "$@"
  if ! find_window; then
    if kill -0 "$GAME_PID" 2>/dev/null; then
      fail_case "$how" "$expect" "no window appeared within 15 s"
    else
      wait "$GAME_PID"; local died=$?
      report "$how" "$expect" "$died" "-" "FAIL" \
        "ended before its window appeared: $(grep -v '^ALSA' "$C/stderr" | tail -n 1)"
    fi
    return
  fi
  if ! phase "$phase_name"; then
    fail_case "$how" "$expect" "the phase was not reached (no signal on screen)"
    return
  fi
  local note=""
  case "$phase_name" in
    unfocused|minimised)
      if ! check_paused; then
        fail_case "$how" "$expect" "$PAUSE_NOTE"
        return
      fi
      note=$PAUSE_NOTE ;;
  esac
  if [ $# -gt 0 ]; then
    note="${note:+$note; }$(grep -m 1 '^sound' "$C/run/Log.txt" 2>/dev/null)"
  fi
  finish "$how" "$expect" "$note"
}

# ---- The cases ---------------------------------------------------------------------

CASES=()
for p in press-start first-menu course-menu left-chara-menu right-chara-menu wins-menu \
         fade intro waiting signalled decided result staff; do
  CASES+=("$p close 0" "$p escape 0")
done
# A paused game hears no keys: only the window manager can close it.
CASES+=("unfocused close 0" "minimised close 0")
CASES+=("intro+dummy-audio close 0 SDL_AUDIODRIVER=dummy"
        "intro+dummy-audio escape 0 SDL_AUDIODRIVER=dummy"
        "intro+no-such-audio-driver close 0 SDL_AUDIODRIVER=nonesuch"
        "intro+no-such-audio-driver escape 0 SDL_AUDIODRIVER=nonesuch"
        "no-display none 255")
if [ -n "$ONLY" ]; then
  KEEP=()
  for c in "${CASES[@]}"; do
    if echo "${c%% *}" | grep -qE -- "$ONLY"; then KEEP+=("$c"); fi
  done
  CASES=("${KEEP[@]}")
fi
# The longest cases start first, so that parallel jobs end together; each
# case's folder is numbered in table order.
ORDER=()
for i in "${!CASES[@]}"; do case "${CASES[$i]}" in staff*|result*) ORDER+=("$i") ;; esac; done
for i in "${!CASES[@]}"; do case "${CASES[$i]}" in staff*|result*) ;; *) ORDER+=("$i") ;; esac; done

started=$(date +%s)
for i in "${ORDER[@]}"; do
  dir="$WORK/$(printf '%02d' "$i")"
  mkdir -p "$dir"
  (
    C=$dir
    # shellcheck disable=SC2086
    run_case ${CASES[$i]}
    kill -9 "$(cat "$C/xvfb.pid")" 2>/dev/null
  ) &
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
done
wait

failed=0
printf '%-34s %-7s %-5s %-5s %-8s %-6s %s\n' case close want exit "to exit" result note
for dir in "$WORK"/[0-9]*; do
  if [ ! -f "$dir/result" ]; then
    printf '%-34s %s\n' "?" "FAIL: the case left no result"
    failed=$((failed + 1))
    continue
  fi
  IFS=$'\t' read -r name how want rc waited verdict note <"$dir/result"
  printf '%-34s %-7s %-5s %-5s %-8s %-6s %s\n' "$name" "$how" "$want" "$rc" "$waited" "$verdict" "$note"
  [ "$verdict" = ok ] || failed=$((failed + 1))
done
echo "$((${#ORDER[@]} - failed)) passed, $failed failed ($(( $(date +%s) - started )) s)"
[ "$failed" -eq 0 ]
