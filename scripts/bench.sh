#!/usr/bin/env bash
# Builds the benchmarks with optimisation into build-bench/ (tests off) and
# runs each one, then prints a table: benchmark, figure, longest stall of the
# event loop and peak memory where the benchmark reports them.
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

results="$PWD/build-bench/results"
rm -rf "$results"
mkdir -p "$results"
failed=()
for b in "${programs[@]}"; do
  name="$(basename "$b")"
  echo "== $name"
  status=0
  QT_QPA_PLATFORM=offscreen ZEL_FIXTURES_DIR="$PWD/../shared/fixtures" "$b" \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@" || status=$?
  # 77: the benchmark lacks what it measures on (reference fixtures) and skipped.
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then failed+=("$name"); fi
done

echo
python3 - "$results" <<'PY'
import json, os, sys
rows = [("benchmark", "figure", "longest stall", "peak memory")]
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    try:
        with open(os.path.join(folder, name)) as f:
            runs = json.load(f).get("benchmarks", [])
    except (OSError, ValueError):
        continue
    for run in runs:
        if run.get("run_type") == "aggregate":
            continue
        if run.get("error_occurred"):
            figure = "error: " + run.get("error_message", "")
        else:
            figure = "%.3g %s" % (run.get("real_time", 0), run.get("time_unit", ""))
        stall = run.get("longest_stall_ms")
        peak = run.get("peak_kB")
        rows.append((name[:-5] + " " + run["name"], figure,
                     "-" if stall is None else "%.1f ms" % stall,
                     "-" if peak is None else "%.0f MB" % (peak / 1024)))
widths = [max(len(r[i]) for r in rows) for i in range(4)]
for r in rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
PY

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
