#!/usr/bin/env bash
# CI: builds the benchmarks so that they cannot rot, and runs each of them
# once on tiny inputs to show that they still work. Their times are not
# judged here: a shared CI machine is no place to time anything.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench
build="${BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOSKEL_BUILD_TESTS=OFF -DVOSKEL_BUILD_BENCHMARKS=ON
cmake --build "$build" -j "$(nproc)" --target voskel-upgrade min_upgrade reader_bench scan_ways

# Every reader case for a moment; a pass that goes wrong is reported as an
# error, which fails the step.
"$build/bench/reader_bench" --benchmark_min_time=0.001 --benchmark_format=console >"$build/reader_bench.txt"
cat "$build/reader_bench.txt"
if grep -q 'ERROR OCCURRED' "$build/reader_bench.txt"; then
  echo "a reader benchmark case failed" >&2
  exit 1
fi

# Each way of the blank scan once; a way that stops at the wrong byte fails.
"$build/bench/scan_ways" 1

# The whole-run measurements on inputs of one MiB and among 5000 other files
# (a directory large enough for the run to look names up one by one where the
# file system allows it), one round each: every run must still do the
# complete upgrade.
echo "(times of one round on 1 MiB inputs: a target shown as missed here means nothing)"
python3 bench/measure.py --program "$build/voskel-upgrade" --minimal "$build/bench/min_upgrade" \
  --sample samples/voskel.cfg --size $((1 << 20)) --rounds 1 --batch 2 --crowds 0,5000 --crowd-batch 2
