#!/usr/bin/env bash
# CI for the DOS program on a real DOS kernel: FreeDOS, booted headless in
# QEMU (no KVM needed) from a copy of the boot floppy beside the clone
# (../shared/dos), runs what DOSBox's DOS cannot show
# (tests/dos/kernel_freedos.py). The DOSBox stage (ci-dos.sh) leaves these
# tests out; the two together are the DOS platform's tests.
#   BUILD_DIR=build-dos bash scripts/ci-freedos.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-dos}"

bash scripts/deps.sh dos

floppy="$(git rev-parse --show-toplevel)/../shared/dos/freedos.boot.disk.1.4MB.img"
if [ ! -f "$floppy" ]; then
  echo "ci-freedos: no FreeDOS boot floppy at $floppy (shared/ beside the clone)" >&2
  exit 1
fi

echo "== the DOS program and the tools of its tests"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-dos.cmake -DVOSKEL_WERROR=ON \
  -DVOSKEL_FREEDOS_FLOPPY="$floppy"
cmake --build "$build" -j"$(nproc)"

echo "== its tests on FreeDOS in QEMU"
start=$(date +%s)
# Without a terminal, as in CI, a missing piece fails the tests instead of
# skipping them (tests/dos/freedos_batch.py).
CI="${CI:-true}" ctest --test-dir "$build" -R '^freedos\.' --no-tests=error --output-on-failure
echo "the FreeDOS stage took $(($(date +%s) - start)) s"
