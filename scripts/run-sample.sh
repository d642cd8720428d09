#!/usr/bin/env bash
# Builds voskel-upgrade and upgrades a copy of samples/voskel.cfg in
# build/sample-run; the shipped sample itself is never touched. It needs only
# what building takes: a new build tree is made without the tests.
# BUILD_DIR picks another tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
build="${BUILD_DIR:-build}"
tests=()
[ -f "$build/CMakeCache.txt" ] || tests=(-DVOSKEL_BUILD_TESTS=OFF)
cmake -S . -B "$build" "${tests[@]}"
cmake --build "$build" -j "$(nproc)" --target run-sample
