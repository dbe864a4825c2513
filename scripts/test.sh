#!/usr/bin/env bash
# Builds everything without optimisation into build-tests/ and runs every test,
# then the fuzz targets for a bounded time when clang is present.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
jobs="$(nproc)"

cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEL_BUILD_TESTS=ON -DZEL_BUILD_BENCHMARKS=ON
cmake --build build-tests -j"$jobs"

if [ -f fuzz/CMakeLists.txt ] && command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCHMARKS=OFF -DZEL_BUILD_FUZZERS=ON
  cmake --build build-fuzz -j"$jobs" --target zel_fuzzers
fi

ctest --test-dir build-tests --output-on-failure -j"$jobs" --timeout 600

if [ -d build-fuzz/fuzzers ]; then
  scripts/run-fuzzers.sh build-fuzz
fi
