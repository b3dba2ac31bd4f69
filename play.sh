#!/usr/bin/env bash
# Sets up, builds and plays Kazanami. build/kazanami-setup changes the buttons.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh play
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$(nproc)" --target kazanami kazanami-setup
cd data
exec ../build/kazanami
