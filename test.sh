#!/usr/bin/env bash
# Sets up, builds and runs every test: the Release build with the web page's
# tests in a headless browser, then the same native tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh test
jobs="$(nproc)"

# The web page is built first, so that its browser tests run with the rest.
./web.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKZ_TESTS=ON -DKZ_BENCH=ON -DKZ_WERROR=ON \
  -DKZ_WEB_SITE="$PWD/build-web/site" > /dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
# The real window under Xvfb: size, scale, full screen, keyboard layouts,
# kazanami-setup and the game starting with the buttons it saved.
/usr/bin/python3 tools/window_comfort.py build

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_SANITIZE=ON -DKZ_TESTS=ON -DKZ_BENCH=OFF \
  -DKZ_WERROR=ON > /dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"
echo "All tests passed."
