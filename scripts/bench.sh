#!/usr/bin/env bash
# Builds the benchmarks with optimisation into build-bench/ (tests off) and
# runs each one, then prints a table: benchmark, figure, longest stall of the
# event loop and peak memory (scripts/bench_run.sh). Exits non-zero when a
# benchmark reports an error, a program crashes or fails; a program that
# skips with its reason (exit code 77) does not fail the run.
#   scripts/bench.sh                       every benchmark
#   scripts/bench.sh bench_find [ARGS...]  one benchmark, with Google Benchmark's
#                                          arguments (e.g. --benchmark_filter=...)
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCHMARKS=ON
only="${1:-}"
if [ -n "$only" ]; then
  shift
  cmake --build build-bench -j"$(nproc)" --target "$only"
  programs=("build-bench/bench/$only")
else
  cmake --build build-bench -j"$(nproc)"
  programs=()
  # Only the benchmark programs: regular executable files, not CMake's folders.
  for b in build-bench/bench/*; do
    [ -f "$b" ] && [ -x "$b" ] && programs+=("$b")
  done
fi

ZEL_FIXTURES_DIR="${ZEL_FIXTURES_DIR:-$PWD/../shared/fixtures}" \
  exec scripts/bench_run.sh "$PWD/build-bench/results" "${programs[@]}" -- "$@"
