#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 60) on a copy of its seed corpus, then prints a line per target: executions
# per second, the coverage reached (libFuzzer's final cov: and ft: figures,
# and how many edges the program has in all) and whether it found anything.
# Inputs that crash, hang or leak are kept in build-fuzz/findings/.
#
#     fuzz/run.sh [SECONDS]
#
# Exits 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: fuzz/run.sh [SECONDS]" >&2
  exit 2
fi
targets=(stage config sheet wav script)
build=build-fuzz
tools/setup.sh fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_FUZZ=ON \
  -DKZ_TESTS=OFF -DKZ_BENCH=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# The committed corpus stays as it is: every run starts from a fresh copy.
work="$build/corpus-run"
findings="$build/findings"
rm -rf "$work"
mkdir -p "$work" "$findings"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

results=()
status=0
for t in "${targets[@]}"; do
  cp -r "fuzz/corpus/$t" "$work/$t"
  log="$build/fuzz_$t.log"
  echo "fuzzing $t for ${seconds}s (log: $log)"
  set +e
  # No input may make any reader reserve more than 256 MB at once: the most
  # a file can ask for within the bounds of a sheet or a sound is SDL's
  # 128 MB buffer for converting a sound.
  "$build/fuzz/fuzz_$t" "$work/$t" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=256 \
    -print_final_stats=1 -artifact_prefix="$findings/$t-" > "$log" 2>&1
  rc=$?
  set -e
  # The last status line holds the final figures, also when the run stopped
  # at a finding.
  last="$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)"
  cov="$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<< "$last")"
  ft="$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<< "$last")"
  corp="$(sed -nE 's/.* corp: ([0-9]+)\/.*/\1/p' <<< "$last")"
  edges="$(sed -nE 's/.*\(([0-9]+) inline 8-bit counters\).*/\1/p' "$log" | head -n 1)"
  rate="$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' "$log")"
  if [ -z "$rate" ]; then
    runs="$(sed -nE 's/^#([0-9]+).*/\1/p' <<< "$last")"
    rate="$(( ${runs:-0} / seconds ))"
  fi
  if [ "$rc" -eq 0 ]; then
    result="none"
  else
    status=1
    result="$(grep -m1 -oE 'ERROR: [A-Za-z]+: [a-z-]+( signal| after [0-9]+ seconds| memory leaks)?|fuzz: .*' "$log" || echo "exit $rc")"
  fi
  results+=("$(printf '%-8s %9s %7s %8s %8s %7s  %s' "$t" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${edges:-?}" "${corp:-?}" "$result")")
done

echo
printf '%-8s %9s %7s %8s %8s %7s  %s\n' target exec/s cov ft edges corpus finding
printf '%s\n' "${results[@]}"
if [ "$status" -ne 0 ]; then
  echo "inputs that found something are in $findings/"
fi
exit "$status"
