#!/usr/bin/env bash
# The game as `cmake --install` lays it out, checked as a player and a
# packager meet it: the files in Debian's places for games, the desktop
# entry, AppStream data and manual page passing their validators, and the
# installed program started from an unrelated folder in a real (virtual)
# window, as an ordinary user, with a read-only data folder:
#   - it opens the title and Escape ends it with exit code 0;
#   - the player's configsave.dat in $XDG_CONFIG_HOME/kazanami changes its
#     buttons (Decide on D instead of Z);
#   - its log lands in $XDG_STATE_HOME/kazanami, none in the start folder;
#   - the terminal shows nothing but, without a sound card, one line.
# Started by the owner of the prefix (root, for a package), it still writes
# nothing into the installed data folder.
# Then the build folder's own program, started from the same folder, finds
# the checkout's data beside it.
#
# Usage: [KZ_XVFB_DISPLAY=N] tests/install/installed_game.sh BUILD_DIR VERSION [SITE]
# (the display for Xvfb, default the first free one; SITE: the browser
# build's site when the build installs it)
# Needs Xvfb, xdotool, python3-xlib, python3-pil, desktop-file-utils,
# appstream and man-db (tools/setup.sh test installs them).
set -u

BUILD=$(cd "$1" && pwd)
VERSION=$2
SITE=${3:-}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PY=/usr/bin/python3
HELPER="$ROOT/tools/window_faults_x.py"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

for tool in Xvfb xdotool desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || { echo "installed_game: $tool is missing (tools/setup.sh test)"; exit 2; }
done

T=$(mktemp -d /tmp/kazanami-install.XXXXXX)
XVFB_PID=""
GAME_PID=""
RELAY_PID=""
cleanup() {
  # Only what this script started.
  [ -n "$GAME_PID" ] && kill -9 "$GAME_PID" 2>/dev/null
  [ -n "$RELAY_PID" ] && kill -9 "$RELAY_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  chmod -R u+w "$T" 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT
chmod 755 "$T"

# A sanitizer build reports one leak that is not the game's: libdbus (which
# SDL opens on X11) keeps a buffer that SDL 2.26 never frees.
printf 'leak:libdbus-1.so\n' >"$T/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$T/lsan.supp:print_suppressions=0"

# ---- The installed files --------------------------------------------------------

P="$T/usr"
cmake --install "$BUILD" --prefix "$P" >"$T/install.log" 2>&1 || { cat "$T/install.log"; exit 1; }

expected=$(cd "$ROOT/data" && find gazo oto csv -type f | sed 's#^#share/games/kazanami/#'
  for program in kazanami kazanami-setup kazanami-relay; do
    printf '%s\n' "games/$program" "bin/$program" "share/man/man6/$program.6.gz"
  done
  printf '%s\n' share/applications/kazanami.desktop \
    share/metainfo/io.github.kazanami.kazanami.metainfo.xml share/doc/kazanami/copyright \
    lib/systemd/system/kazanami-relay.service etc/default/kazanami-relay
  [ -z "$SITE" ] || (cd "$SITE" && find . -type f | sed 's#^\./#share/games/kazanami/site/#')
  for s in 16 32 48 64 128 256; do echo "share/icons/hicolor/${s}x${s}/apps/kazanami.png"; done)
actual=$(cd "$P" && find . -type f -o -type l | sed 's#^\./##')
if [ "$(sort <<<"$expected")" = "$(sort <<<"$actual")" ]; then
  ok "installed files: $(wc -l <<<"$actual"), each where Debian puts a game's"
else
  fail "installed files differ from the expected ones:"
  diff <(sort <<<"$expected") <(sort <<<"$actual") | sed 's/^/    /'
fi
if diff -r "$ROOT/data/gazo" "$P/share/games/kazanami/gazo" >/dev/null &&
   diff -r "$ROOT/data/oto" "$P/share/games/kazanami/oto" >/dev/null &&
   diff -r "$ROOT/data/csv" "$P/share/games/kazanami/csv" >/dev/null; then
  ok "data installed unchanged"
else
  fail "installed data differs from data/"
fi

out=$(desktop-file-validate "$P/share/applications/kazanami.desktop" 2>&1) &&
  [ -z "$out" ] && ok "desktop-file-validate" || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$P/share/metainfo/io.github.kazanami.kazanami.metainfo.xml" 2>&1) &&
  ok "appstreamcli validate" || fail "appstreamcli validate: $out"
for program in kazanami kazanami-setup kazanami-relay; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$P/share/man/man6/$program.6.gz" 2>&1 >"$T/man.txt")
  if [ -z "$out" ] && grep -q "Kazanami $VERSION" "$T/man.txt" && grep -q "^FILES" "$T/man.txt"; then
    ok "$program(6) renders without warnings and shows version $VERSION"
  else
    fail "$program(6): ${out:-no version $VERSION or no FILES section}"
  fi
done
[ "$(readlink "$P/bin/kazanami")" = ../games/kazanami ] && ok "bin/kazanami links to the game" ||
  fail "bin/kazanami is not a link to ../games/kazanami"
[ "$("$P/games/kazanami" --version)" = "kazanami $VERSION" ] && ok "--version" || fail "--version"
"$P/games/kazanami" --help | grep -q "^Usage: kazanami" && ok "--help" || fail "--help"

# The installed relay, started from another folder, finds the installed data
# for its replays, writes nothing into the data folder or where it was
# started, and ends with code 0 on SIGTERM.
mkdir -p "$T/relay"
(cd "$T/relay" && exec "$P/games/kazanami-relay" --port 0 >"$T/relay.out" 2>"$T/relay.err") &
RELAY_PID=$!
for _ in $(seq 400); do grep -q "^listening on" "$T/relay.out" 2>/dev/null && break; sleep 0.05; done
if grep -q "^listening on 127.0.0.1 port [0-9]" "$T/relay.out"; then
  ok "the installed relay starts on the installed data"
else
  fail "the installed relay did not start: $(cat "$T/relay.err")"
fi
kill -TERM "$RELAY_PID"
wait "$RELAY_PID"
code=$?
RELAY_PID=""
[ "$code" -eq 0 ] && ok "the relay ends with code 0 on SIGTERM" || fail "the relay ended with code $code on SIGTERM"
if [ -z "$(ls -A "$T/relay")" ] && [ -z "$(cd "$P/share/games/kazanami" && find . -maxdepth 1 -type f)" ]; then
  ok "the relay wrote nothing where it started or into the data folder"
else
  fail "the relay wrote files: $(ls -A "$T/relay") $(ls "$P/share/games/kazanami")"
fi

# ---- The installed game in a window ---------------------------------------------

# -noreset: otherwise the server resets whenever the game, its only client,
# leaves, and a game started during the reset finds no display.
if [ -n "${KZ_XVFB_DISPLAY:-}" ]; then
  echo "${KZ_XVFB_DISPLAY#:}" >"$T/display"
  Xvfb ":${KZ_XVFB_DISPLAY#:}" -noreset -screen 0 1024x768x24 -nolisten tcp 2>"$T/xvfb.log" &
else
  Xvfb -displayfd 9 -noreset -screen 0 1024x768x24 -nolisten tcp 9>"$T/display" 2>"$T/xvfb.log" &
fi
XVFB_PID=$!
for _ in $(seq 300); do [ -s "$T/display" ] && break; sleep 0.05; done
[ -s "$T/display" ] || { echo "installed_game: Xvfb did not start"; exit 2; }
export DISPLAY=":$(cat "$T/display")"
# Until it answers (a display named in advance is written before it is up).
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done

# An ordinary user: root could write into any folder. Decide (logical button
# 4) on the D key (code 32) instead of Z (44); the rest as the defaults.
HOME_DIR="$T/home"
mkdir -p "$HOME_DIR/.config/kazanami" "$T/start"
$PY - "$HOME_DIR/.config/kazanami/configsave.dat" <<'EOF'
import struct, sys
pads = [1, 2, 3, 0, 7, 6, 4, 8]
keys = [203, 205, 200, 208, 32, 45, 46, 30]
open(sys.argv[1], "wb").write(struct.pack("<16i", *(pads + keys)))
EOF
chmod -R a-w "$P/share/games/kazanami"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$HOME_DIR" "$T/start"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

# Starts a program from $T/start with the private home; sets GAME_PID.
start_game() {
  (cd "$T/start" && exec env -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME="$HOME_DIR" \
     "${as_user[@]}" "$@") >"$T/stdout" 2>"$T/stderr" &
  GAME_PID=$!
}

# The window's id, once the title is up.
find_window() {
  WID=""
  for _ in $(seq 150); do
    WID=$(xdotool search --name '^Kazanami$' 2>/dev/null | head -n 1)
    [ -n "$WID" ] && break
    kill -0 "$GAME_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -n "$WID" ] || return 1
  xdotool windowfocus "$WID" 2>/dev/null
  sleep 1
}

shot() { $PY "$HELPER" shot "$WID" "$1"; }

# Pixels that differ in the lower third of the window, where the title's
# mode menu opens.
menu_change() {
  $PY - "$1" "$2" <<'EOF'
import sys
import numpy as np
from PIL import Image
a, b = (np.array(Image.open(p).convert("RGB")).astype(int)[256:, :] for p in sys.argv[1:3])
print(int((np.abs(a - b).sum(axis=2) > 0).sum()))
EOF
}

# Presses Escape and waits for the end; sets rc to the exit code.
end_game() {
  xdotool key Escape
  for _ in $(seq 100); do kill -0 "$GAME_PID" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$GAME_PID" 2>/dev/null; then rc="hung"; return; fi
  wait "$GAME_PID"
  rc=$?
  GAME_PID=""
}

start_game "$P/games/kazanami"
if find_window; then
  ok "the installed game opens its window from $T/start"
  shot "$T/title.png"
  xdotool key z
  sleep 0.7
  shot "$T/after-z.png"
  xdotool key d
  sleep 0.7
  shot "$T/after-d.png"
  z_change=$(menu_change "$T/title.png" "$T/after-z.png")
  d_change=$(menu_change "$T/after-z.png" "$T/after-d.png")
  if [ "$z_change" -lt 5000 ] && [ "$d_change" -gt 20000 ]; then
    ok "the player's button file moves Decide to D (Z: $z_change pixels changed, D: $d_change)"
  else
    fail "the player's button file is not read (Z changed $z_change pixels, D $d_change)"
  fi
  end_game
  [ "$rc" = 0 ] && ok "Escape ends it with exit code 0" || fail "exit code after Escape: $rc"
else
  fail "no window from the installed game: $(cat "$T/stderr")"
fi
log="$HOME_DIR/.local/state/kazanami/Log.txt"
if [ -f "$log" ] && grep -q "log started" "$log"; then
  ok "Log.txt in \$XDG_STATE_HOME/kazanami when the data folder is read-only"
else
  fail "no Log.txt in $HOME_DIR/.local/state/kazanami"
fi
[ -z "$(ls -A "$T/start")" ] && ok "nothing written in the start folder" ||
  fail "files in the start folder: $(ls -A "$T/start")"
lines=$(grep -c . "$T/stderr")
if [ "$lines" -eq 0 ] || { [ "$lines" -eq 1 ] && grep -q "^kazanami: no sound" "$T/stderr"; }; then
  ok "terminal: $lines line(s)"
else
  fail "terminal output: $(cat "$T/stderr")"
fi

# Whoever runs it, even root, the installed data folder is left alone: a file
# there would outlive the package's removal.
chmod -R u+w "$P/share/games/kazanami"
as_user=()
HOME_DIR="$T/home-of-$(id -un)"
mkdir -p "$HOME_DIR"
before=$(find "$P" | sort)
start_game "$P/bin/kazanami"
if find_window; then
  end_game
  after=$(find "$P" | sort)
  if [ "$rc" = 0 ] && [ "$before" = "$after" ] && [ -f "$HOME_DIR/.local/state/kazanami/Log.txt" ]; then
    ok "run as $(id -un) through bin/, with a writable data folder: nothing written under the prefix, log in the state folder"
  else
    fail "run as $(id -un): exit $rc; new under the prefix: $(comm -13 <(echo "$before") <(echo "$after"))"
  fi
else
  fail "no window from the installed game run as $(id -un): $(cat "$T/stderr")"
fi

start_game "$BUILD/kazanami"
if find_window; then
  end_game
  if [ "$rc" = 0 ] && ! grep -q "game's data" "$T/stderr"; then
    ok "the build folder's program finds the checkout's data from anywhere"
  else
    fail "build folder's program: exit $rc, $(cat "$T/stderr")"
  fi
else
  fail "no window from the build folder's program: $(cat "$T/stderr")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installed game: all checks passed"
