#!/usr/bin/env bash
# Runs every built fuzz target for a bounded time (FUZZ_SECONDS, default 20)
# on a copy of its seed corpus (fuzz/corpus/<target>, when present).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-tests}"
seconds="${FUZZ_SECONDS:-20}"
shopt -s nullglob
status=0
for fuzzer in "$build"/fuzzers/*; do
  [ -x "$fuzzer" ] || continue
  name="$(basename "$fuzzer")"
  work="$(mktemp -d)"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/"; fi
  echo "fuzzing $name for ${seconds}s"
  if ! QT_QPA_PLATFORM=offscreen "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -print_final_stats=1 "$work" > "$work.log" 2>&1; then
    echo "fuzz target $name failed:"; tail -n 60 "$work.log"; status=1
  else
    tail -n 3 "$work.log"
  fi
  rm -rf "$work" "$work.log"
done
exit $status
