#!/usr/bin/env bash
# Builds voskel-upgrade and upgrades a copy of samples/voskel.cfg in
# build/sample-run; the shipped sample itself is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build
cmake --build build -j "$(nproc)" --target run-sample
