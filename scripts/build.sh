#!/usr/bin/env bash
# Builds the program into build/ (the application folder is build/app).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCHMARKS=OFF
cmake --build build -j"$(nproc)"
