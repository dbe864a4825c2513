#!/usr/bin/env bash
# Builds the benchmarks with optimisation into build-bench/ and runs each one.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCHMARKS=ON
cmake --build build-bench -j"$(nproc)"
# Only the benchmark programs: regular executable files, not CMake's folders.
for b in build-bench/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  QT_QPA_PLATFORM=offscreen ZEL_FIXTURES_DIR="$PWD/../shared/fixtures" "$b"
done
