#!/usr/bin/env bash
# Builds voskel-upgrade and the benchmarks in Release and measures the
# targets: the huge-line and huge-blanks runs against cat, batches of normal
# runs against a minimal C program in the same directory among 0, 100,000 and
# 1,000,000 other files, and the peak memory of every run. Then the reader's
# own passes in bytes per second (Google Benchmark).
#
#   bash bench/run.sh [options of bench/measure.py, e.g. --rounds 9 --keep]
#
# BUILD_DIR picks the build tree (default build-bench); TMPDIR the folder in
# which the 2 GiB of inputs and the million files are made (default /var/tmp;
# its file system is named in the report); BENCH_READER=0 leaves out the
# reader's cases.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench
build="${BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOSKEL_BUILD_TESTS=OFF -DVOSKEL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target voskel-upgrade min_upgrade reader_bench scan_ways >/dev/null

python3 bench/measure.py \
  --program "$build/voskel-upgrade" \
  --minimal "$build/bench/min_upgrade" \
  --sample samples/voskel.cfg "$@"

if [ "${BENCH_READER:-1}" != 0 ]; then
  echo
  echo "reader passes over 64 MiB (bytes_per_second; PlainRead is read() alone into the same block)"
  "$build/bench/reader_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
  echo
  "$build/bench/scan_ways"
fi
