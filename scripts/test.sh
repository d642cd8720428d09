#!/usr/bin/env bash
# Builds voskel-upgrade and runs every test. Extra arguments go to cmake's
# configure step, e.g. -DCMAKE_CXX_COMPILER=clang++; BUILD_DIR picks the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
sets=(test)
case " $* " in *clang*) sets+=(clang) ;; esac
bash scripts/deps.sh "${sets[@]}"
build="${BUILD_DIR:-build}"
# The tests are asked for by name: scripts/run-sample.sh may have made the
# tree without them.
cmake -S . -B "$build" -DVOSKEL_BUILD_TESTS=ON "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
