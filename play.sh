#!/usr/bin/env bash
# Sets up, builds and plays Kazanami: installs what building and playing need
# (nothing for the tests), builds the programs a player gets in build/ and
# starts the game. A second run only rebuilds what changed.
# build/kazanami-setup changes the buttons.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh play

# cmake's own report would only bury a problem; it is shown when it fails.
echo "configuring"
log=build/configure.log
mkdir -p build
if ! cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKZ_TESTS=OFF -DKZ_BENCH=OFF >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
echo "building"
cmake --build build -j"$(nproc)" --target programs
echo "starting"
# The game finds its data (data/, linked beside the program) from anywhere.
exec build/kazanami
