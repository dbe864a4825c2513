#!/usr/bin/env bash
# Checks the results table and the exit code of scripts/bench_run.sh with the
# helper check program: every line has its stall and peak memory, and a
# benchmark's error, a crash or an error the program kept quiet about fails
# the run, while a program that skips with its reason (77) does not.
#   bench_table_check.sh BENCH_RUN_SCRIPT CHECK_PROGRAM SCRATCH_FOLDER
set -u
script="$1"
program="$2"
scratch="$3"
problems=0
# The crash on purpose leaves no core file.
ulimit -c 0

# run NAME EXPECTED_EXIT PATTERN... (mode in ZEL_BENCH_CHECK, filter in FILTER)
run() {
  local name="$1" expected="$2"
  shift 2
  local output status bad=0
  output="$(ZEL_BENCH_CHECK="${MODE:-}" "$script" "$scratch/$name" "$program" -- \
    --benchmark_filter="$FILTER" 2>&1)"
  status=$?
  if [ "$expected" = "nonzero" ]; then
    [ "$status" -ne 0 ] || { echo "FAIL $name: exit code 0, expected a failure"; bad=1; }
  elif [ "$status" -ne "$expected" ]; then
    echo "FAIL $name: exit code $status, expected $expected"
    bad=1
  fi
  for pattern in "$@"; do
    if ! grep -Eq -- "$pattern" <<<"$output"; then
      echo "FAIL $name: no line matches '$pattern'"
      bad=1
    fi
  done
  if [ "$bad" -ne 0 ]; then
    printf '%s\n' "--- output of $name:" "$output"
    problems=1
  fi
}

# A synchronous benchmark gets its call time as stall, and its peak memory.
MODE= FILTER='^Passes/' run passes 0 \
  '^bench_run_check Passes/iterations:1 +[0-9.e+-]+ [mun]?s +[0-9.]+ ms \(call\) +[0-9]+ MB$'
# A stall the benchmark measured itself is kept.
MODE= FILTER='^StallMeterReported' run measured 0 \
  '^bench_run_check StallMeterReported/iterations:1 .* 12\.5 ms +[0-9]+ MB$'
MODE= FILTER='^Fails/' run error nonzero \
  '^bench_run_check Fails/iterations:1 +error: reported on purpose' '^failed: bench_run_check$'
MODE=crash FILTER='^Crashes' run crash nonzero '^bench_run_check +crashed \(signal 6\)' \
  '^failed: bench_run_check$'
MODE=ignore-errors FILTER='^Fails/' run quiet-error nonzero '^failed: bench_run_check$'
MODE=skip FILTER='^Passes/' run skip 0 '^bench_run_check +skipped'
exit "$problems"
