#!/usr/bin/env bash
# Sets up, builds and runs every test: the style checks, the Release build
# with the web page's tests in a headless browser and the real window under
# Xvfb, then, under AddressSanitizer and UndefinedBehaviorSanitizer, the
# tests that the sanitizers can find something in (ctest's label
# `sanitize`: hostile input, the online session, the relay, the kits and
# the replay runner).
#
# What needs the processor runs side by side, and the tests on a real clock
# run apart from it: the web page, the Release build, the sanitizer build
# and clang-tidy are built at once, then the Release tests run, then those
# on a real clock, two at a time, then the sanitizer's. Each phase prints
# when it started, so that a slow run shows where its time went. Nothing
# goes through ccache, whatever the environment says: this is the run from
# a clean clone that CI times.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh test
jobs="$(nproc)"

start=$SECONDS
phase() { echo "==== $1 (at $((SECONDS - start)) s)"; }

logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"
# Runs a command in the background with its output in $logs/NAME.log, which
# ends with how long it took.
declare -A pids=()
background() {
  local name="$1"
  shift
  (
    began=$SECONDS
    status=0
    "$@" || status=$?
    echo "$name took $((SECONDS - began)) s"
    exit "$status"
  ) > "$logs/$name.log" 2>&1 &
  pids["$name"]=$!
}
# Waits for every background command, says how long each took and shows the
# end of the log of each one that failed.
wait_all() {
  local name failed=0
  for name in "${!pids[@]}"; do
    if wait "${pids[$name]}"; then
      echo "     $(tail -n 1 "$logs/$name.log")"
    else
      echo "---- $name failed; the end of $logs/$name.log:"
      tail -n 60 "$logs/$name.log"
      failed=1
    fi
  done
  pids=()
  [ "$failed" = 0 ]
}
# A run stopped half way stops what it left running in the background too.
trap 'for p in "${pids[@]}"; do pkill -P "$p" 2>/dev/null; kill "$p" 2>/dev/null; done; true' EXIT

phase "configure, check the format"
no_ccache=(-DCMAKE_CXX_COMPILER_LAUNCHER=)
cmake --preset full "${no_ccache[@]}" > "$logs/configure.log"
cmake --preset asan "${no_ccache[@]}" > "$logs/configure-asan.log"
tools/check_style.sh --format-only

phase "build the page, the Release and sanitizer builds, clang-tidy"
background web ./web.sh
background release cmake --build --preset full -j"$jobs"
background asan cmake --build --preset asan -j"$jobs"
background tidy tools/check_style.sh --tidy-only build
wait_all
# Every test is either fast or slow, so that the quick loop (ctest --preset
# fast) leaves out no test by accident.
unlabelled="$(ctest --preset full -N -LE '^(fast|slow)$' | grep -c 'Test *#' || true)"
if [ "$unlabelled" != 0 ]; then
  ctest --preset full -N -LE '^(fast|slow)$'
  echo "test.sh: label these tests fast or slow (tests/CMakeLists.txt says how)" >&2
  exit 1
fi

phase "Release tests"
ctest --preset full -LE '^realclock$' -j"$jobs"

# Each asks for two processors, so four run two at a time; a lock keeps the
# browsers' apart. Each has its own displays, browser and ports, and all but
# the browsers use a fifth of a core or less: two side by side still leave
# the processor mostly idle.
phase "Release tests on a real clock, two at a time"
ctest --preset full -L '^realclock$' -j4

phase "sanitizer tests"
ctest --preset asan -j"$jobs"

phase "done"
echo "All tests passed."
