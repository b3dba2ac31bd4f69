#!/usr/bin/env bash
# Soak run: kazanami-replay driven by its seeded random player (--monkey) for
# a million frames over many games, then a shorter run of the sanitizer build.
# Every game must keep reaching the result screen and the title again, the
# object list must stay small and memory must not grow.
#
# Usage: tools/soak.sh [FRAMES] [SANITIZER_FRAMES] [SEED]
#        (defaults 1000000, 100000, 1; builds build/ and build-asan/ if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-1000000}"
asan_frames="${2:-100000}"
seed="${3:-1}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$(nproc)" --target kazanami-replay > /dev/null

run() {  # binary frames trace
  ( cd data && /usr/bin/time -f "%e" -o "$out/time" "$1" --monkey "$seed" --frames "$2" \
      --trace "$3" --memory "$3.memory" )
}

report() {  # label trace
  /usr/bin/python3 - "$1" "$2" "$(cat "$out/time")" <<'PY'
import json, sys
label, path, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
events = [json.loads(l) for l in open(path)]
memory = json.loads(open(path + ".memory").read())
scenes = [(e["frame"], e["name"]) for e in events if e["event"] == "scene"]
exit_ = events[-1]
problems = []
if exit_["event"] != "exit" or exit_["code"] != 0:
    problems.append("did not end normally: %r" % exit_)
games = 0
longest = 0
last_title = None
for (frame, name), nxt in zip(scenes, scenes[1:] + [(None, None)]):
    if name == "title":
        if last_title is not None:
            longest = max(longest, frame - last_title)
        last_title = frame
    if name == "result":
        games += 1
        if nxt[1] not in ("title", "staff", None):
            problems.append("frame %d: result screen followed by %s" % (frame, nxt[1]))
    if name == "staff" and nxt[1] not in ("title", None):
        problems.append("frame %d: staff screen followed by %s" % (frame, nxt[1]))
tail = exit_["frame"] - (last_title or 0)
if games == 0:
    problems.append("no game reached the result screen")
if max(longest, tail) > 60 * 60 * 5:
    problems.append("a game lasted %d frames" % max(longest, tail))
if exit_["max_objects"] > 64:
    problems.append("object list grew to %d" % exit_["max_objects"])
grown = memory["rss_end_kb"] - memory["rss_start_kb"]
if grown > 4096:
    problems.append("memory grew by %d KB" % grown)
print("%-9s %9d frames  %6.0f frames/s  %5d games  longest game %6d frames  objects <= %3d  "
      "RSS %.1f -> %.1f MB" % (label, exit_["frame"], exit_["frame"] / seconds, games,
                               max(longest, tail), exit_["max_objects"],
                               memory["rss_start_kb"] / 1024, memory["rss_end_kb"] / 1024))
for p in problems:
    print("  FAIL " + p)
sys.exit(1 if problems else 0)
PY
}

status=0
run "$PWD/build/kazanami-replay" "$frames" "$out/release.jsonl"
report release "$out/release.jsonl" || status=1

if [ "$asan_frames" -gt 0 ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_SANITIZE=ON -DKZ_BENCH=OFF > /dev/null
  cmake --build build-asan -j"$(nproc)" --target kazanami-replay > /dev/null
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1 \
    run "$PWD/build-asan/kazanami-replay" "$asan_frames" "$out/asan.jsonl"
  report sanitized "$out/asan.jsonl" || status=1
fi
exit $status
