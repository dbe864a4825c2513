#!/usr/bin/env bash
# Builds everything without optimisation into build-tests/ and runs every test.
# With clang present (scripts/deps.sh installs it) the one build carries the
# address and undefined-behaviour sanitizers and also makes the fuzz targets,
# which then run for a bounded time (FUZZ_SECONDS each). Each step's wall time
# is printed at its end.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
jobs="$(nproc)"

step_start=$SECONDS
step_done() { echo "== $1 took $((SECONDS - step_start)) s"; step_start=$SECONDS; }

if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZEL_BUILD_TESTS=ON -DZEL_BUILD_BENCHMARKS=ON -DZEL_BUILD_FUZZERS=ON
else
  cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZEL_BUILD_TESTS=ON -DZEL_BUILD_BENCHMARKS=ON -DZEL_BUILD_FUZZERS=OFF
fi
step_done configure
cmake --build build-tests -j"$jobs"
step_done build

if ! ctest --test-dir build-tests --output-on-failure -j"$jobs" --timeout 600; then
  # The output above can be long: the failed checks again, last.
  echo "== failed checks:"
  grep -h -A2 '^FAIL!' build-tests/Testing/Temporary/LastTest*.log | cut -c1-600 || true
  exit 8
fi
step_done tests

if [ -d build-tests/fuzzers ]; then
  scripts/run-fuzzers.sh build-tests
  step_done fuzzing
fi
