#!/usr/bin/env bash
# Builds the text line reader's fuzz target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build tree of its own, and runs it for a
# bounded time from the seed corpus in fuzz/corpus. A crash, a leak, a
# sanitizer report or a failed check fails the run; the input that caused it
# is left in the build tree under fuzz-run/artifacts.
#   BUILD_DIR     the build tree (default build-fuzz)
#   FUZZ_SECONDS  how long to fuzz (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh fuzz

build="${BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVOSKEL_BUILD_TESTS=OFF -DVOSKEL_BUILD_FUZZERS=ON
cmake --build "$build" -j "$(nproc)" --target text_line_reader_fuzzer

# New inputs go to a scratch corpus; the seeds in the repository stay as they are.
run="$build/fuzz-run"
rm -rf "$run"
mkdir -p "$run/corpus" "$run/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build/fuzz/text_line_reader_fuzzer" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -print_final_stats=1 -artifact_prefix="$run/artifacts/" \
  "$run/corpus" fuzz/corpus/text_line_reader
