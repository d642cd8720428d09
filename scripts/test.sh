#!/usr/bin/env bash
# Builds voskel-upgrade and runs every test. Extra arguments go to cmake's
# configure step, e.g. -DCMAKE_CXX_COMPILER=clang++; BUILD_DIR picks the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
