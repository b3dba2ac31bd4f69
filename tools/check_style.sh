#!/usr/bin/env bash
# Checks the C++ sources against .clang-format and .clang-tidy.
#
#   tools/check_style.sh [--changed [BASE]] [--fix] [--format-only | --tidy-only] [BUILD]
#
# By default every tracked .cpp and .h under src, tests, bench, fuzz and tools
# is checked: that is what ./test.sh and CI do, since a fresh clone cannot
# tell which files a change touched. --changed checks only the files that
# differ from BASE (default: main), committed or not, which is the quick
# check before a commit. --fix lets clang-format rewrite the files instead of
# reporting them (clang-tidy's findings are still only reported, to be fixed
# by hand). --format-only and --tidy-only run one of the two.
#
# clang-tidy reads the compile commands of BUILD (default: build/), which
# cmake writes when configured with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON; a
# source file that BUILD does not compile (the page's, which only
# emscripten builds, and the fuzz targets, which only clang builds) is
# formatted but not tidied. A header is tidied through the sources that
# include it.
#
# Exits 1 when a file is not formatted or clang-tidy has a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

changed=0 base=main fix=0 format=1 tidy=1 build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --changed)
      changed=1
      if [ $# -gt 1 ] && [[ "$2" != -* ]] && git rev-parse -q --verify "$2^{commit}" >/dev/null; then
        base="$2"
        shift
      fi ;;
    --fix) fix=1 ;;
    --format-only) tidy=0 ;;
    --tidy-only) format=0 ;;
    -h | --help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "usage: $0 [--changed [BASE]] [--fix] [--format-only | --tidy-only] [BUILD]" >&2; exit 2 ;;
    *) build="$1" ;;
  esac
  shift
done
jobs="$(nproc)"

# The generated tables (*.inc) are left as their generators write them.
patterns=('src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h'
          'fuzz/*.cpp' 'fuzz/*.h' 'tools/*.cpp' 'tools/*.h')
if [ "$changed" = 1 ]; then
  # What the branch changed since it left BASE, and what is not committed yet.
  from="$(git merge-base "$base" HEAD)"
  mapfile -t files < <({ git diff --name-only --diff-filter=d "$from" -- "${patterns[@]}"
                         git ls-files --others --exclude-standard -- "${patterns[@]}"; } | sort -u)
else
  mapfile -t files < <(git ls-files -- "${patterns[@]}")
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "check_style: no C++ file to check"
  exit 0
fi

failed=0

# ---- clang-format ----------------------------------------------------------------
if [ "$format" = 0 ]; then
  :
elif [ "$fix" = 1 ]; then
  clang-format -i "${files[@]}"
else
  report="$(clang-format --dry-run "${files[@]}" 2>&1)" || true
  if [ -n "$report" ]; then
    printf '%s\n' "$report" | grep -o '^[^:]*\.\(cpp\|h\)' | sort -u | sed 's/^/not formatted: /'
    echo "check_style: run tools/check_style.sh --fix (or clang-format -i FILE) to format them"
    failed=1
  fi
fi

# ---- clang-tidy ------------------------------------------------------------------
if [ "$tidy" = 1 ]; then
  db="$build/compile_commands.json"
  if [ ! -f "$db" ]; then
    echo "check_style: $db is missing: configure $build with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
    exit 2
  fi
  # The sources BUILD compiles, as paths from the checkout; for a changed
  # header, the sources beside it that include it.
  mapfile -t compiled < <(/usr/bin/python3 - "$db" "$PWD" <<'PY'
import json, os, sys
root = sys.argv[2]
for entry in json.load(open(sys.argv[1])):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if not path.startswith(".."):
        print(path)
PY
  )
  declare -A in_build=()
  for f in "${compiled[@]}"; do in_build["$f"]=1; done
  declare -A wanted=()
  for f in "${files[@]}"; do
    case "$f" in
      *.cpp) [ -n "${in_build[$f]:-}" ] && wanted["$f"]=1 ;;
      *.h)
        # Every source is checked anyway when every file is.
        [ "$changed" = 1 ] || continue
        dir="$(dirname "$f")"
        while IFS= read -r c; do
          [ -n "${in_build[$c]:-}" ] && wanted["$c"]=1
        done < <(grep -l "$(basename "$f")\"" "$dir"/*.cpp 2>/dev/null || true) ;;
    esac
  done
  if [ ${#wanted[@]} -gt 0 ]; then
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
    # One clang-tidy a source, as many side by side as there are cores; each
    # writes its findings to a file of its own so that they do not interleave.
    # The build's options are GCC's: clang is told to pass over the warning
    # options it does not know.
    printf '%s\n' "${!wanted[@]}" | sort | xargs -P "$jobs" -I{} sh -c \
      'clang-tidy --quiet -p "$1" --extra-arg=-Wno-unknown-warning-option "$2" \
         > "$3/$(echo "$2" | tr / %).log" 2>&1 || true' - "$build" {} "$out"
    if grep -q ': \(warning\|error\): ' "$out"/*.log; then
      # A header's finding is reported once, however many sources include it.
      cat "$out"/*.log | grep -v '^[0-9]* warnings\? \(and [0-9]* errors\? \)\?generated\.$' |
        awk '/: (warning|error): / { skip = seen[$0]++ > 0 } !skip'
      echo "check_style: clang-tidy has findings in: $(grep -l ': \(warning\|error\): ' "$out"/*.log |
        xargs -n 1 basename | sed 's/\.log$//; s|%|/|g' | tr '\n' ' ' | sed 's/ $//')"
      failed=1
    fi
  fi
fi

if [ "$failed" = 0 ]; then
  passed=()
  [ "$format" = 1 ] && passed+=("${#files[@]} files formatted")
  [ "$tidy" = 1 ] && passed+=("${#wanted[@]} sources tidy")
  echo "check_style: $(IFS=,; echo "${passed[*]}" | sed 's/,/, /g')"
fi
exit "$failed"
