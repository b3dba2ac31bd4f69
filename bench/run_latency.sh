#!/usr/bin/env bash
# Runs the latency benchmarks of the real window under a fresh Xvfb and prints
# their figures: frame pacing idle and loaded, key press to screen idle and
# loaded, and a sound cue to the mixer's output. About five minutes.
#
# Usage: bench/run_latency.sh [BUILD_DIR]   (default: build, a Release build)
# Needs xvfb (xvfb-run) and, for bench_input, libxtst-dev at build time.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
cd "$ROOT"
for b in bench_pacing bench_input bench_sound; do
  [ -x "$BUILD/bench/$b" ] || { echo "run_latency: $BUILD/bench/$b is not built" >&2; exit 2; }
done
# ALSA's complaints about a missing sound card go to stderr; the figures to stdout.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" sh -c "
  '$BUILD/bench/bench_pacing' data 3000 &&
  '$BUILD/bench/bench_input' data 300 &&
  '$BUILD/bench/bench_input' data 300 --load &&
  '$BUILD/bench/bench_sound' 300"
