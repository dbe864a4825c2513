#!/usr/bin/env bash
# Builds everything without optimisation into build-tests/ and runs every test.
# With clang present (scripts/deps.sh installs it) the one build carries the
# address and undefined-behaviour sanitizers and also makes the fuzz targets,
# which then run for a bounded time (FUZZ_SECONDS each).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
jobs="$(nproc)"

if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZEL_BUILD_TESTS=ON -DZEL_BUILD_BENCHMARKS=ON -DZEL_BUILD_FUZZERS=ON
else
  cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZEL_BUILD_TESTS=ON -DZEL_BUILD_BENCHMARKS=ON -DZEL_BUILD_FUZZERS=OFF
fi
cmake --build build-tests -j"$jobs"

ctest --test-dir build-tests --output-on-failure -j"$jobs" --timeout 600

if [ -d build-tests/fuzzers ]; then
  scripts/run-fuzzers.sh build-tests
fi
