#!/usr/bin/env bash
# Sets up, builds and plays Kazanami.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh play
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$(nproc)" --target kazanami
cd data
exec ../build/kazanami
