#!/usr/bin/env bash
# Runs benchmark programs and ends with a table: each benchmark's figure, the
# longest stall of the event loop and the peak memory. A program that
# reports an error, crashes or ends with any code but 0 and 77 ("skipped,
# with its reason") fails the run: the script then names it and exits 1.
#   scripts/bench_run.sh RESULTS_FOLDER PROGRAM... [-- ARGS...]
# ARGS go to every program (Google Benchmark's, e.g. --benchmark_filter=...).
# scripts/bench.sh builds the programs and calls this.
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 RESULTS_FOLDER PROGRAM... [-- ARGS...]" >&2
  exit 2
fi
results="$1"
shift
programs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  programs+=("$1")
  shift
done
[ $# -gt 0 ] && shift
fixtures="${ZEL_FIXTURES_DIR:-$(cd "$(dirname "$0")/.." && pwd)/../shared/fixtures}"

rm -rf "$results"
mkdir -p "$results" || exit 2
results="$(cd "$results" && pwd)"
# One line per program that gave no figures or failed: name, status.
: > "$results/programs.txt"
failed=()
for b in "${programs[@]}"; do
  name="$(basename "$b")"
  echo "== $name"
  status=0
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" ZEL_FIXTURES_DIR="$fixtures" "$b" \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@" || status=$?
  echo "$name $status" >> "$results/programs.txt"
  # 77: the benchmark lacks what it measures on (reference fixtures) and skipped.
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then failed+=("$name"); fi
done

echo
python3 - "$results" <<'PY'
import json, os, sys
folder = sys.argv[1]
rows = [("benchmark", "figure", "longest stall", "peak memory")]
errors = []
statuses = {}
with open(os.path.join(folder, "programs.txt")) as f:
    for line in f:
        name, status = line.split()
        statuses[name] = int(status)
for program, status in statuses.items():
    runs = None
    try:
        with open(os.path.join(folder, program + ".json")) as f:
            runs = json.load(f).get("benchmarks", [])
    except (OSError, ValueError):
        pass
    if status == 77:
        rows.append((program, "skipped (see its output)", "-", "-"))
        continue
    if status != 0 and not runs:
        what = "crashed (signal %d)" % (status - 128) if status > 128 else "failed (exit code %d)" % status
        rows.append((program, what, "-", "-"))
        continue
    for run in runs or []:
        if run.get("run_type") == "aggregate":
            continue
        name = program + " " + run["name"]
        if run.get("error_occurred"):
            errors.append(program)
            rows.append((name, "error: " + run.get("error_message", ""), "-", "-"))
            continue
        figure = "%.3g %s" % (run.get("real_time", 0), run.get("time_unit", ""))
        stall = run.get("longest_stall_ms")
        peak = run.get("peak_kB")
        # A stall taken from the time of a synchronous call, not measured on the loop.
        mark = " (call)" if run.get("stall_is_call_time") else ""
        if run.get("other_program"):
            stall_text = "none (another program)"
        else:
            stall_text = "-" if stall is None else "%.1f ms%s" % (stall, mark)
        rows.append((name, figure, stall_text,
                     "-" if peak is None else "%.0f MB" % (peak / 1024)))
    if status != 0 and program not in errors:
        rows.append((program, "failed after its figures (exit code %d)" % status, "-", "-"))
widths = [max(len(r[i]) for r in rows) for i in range(4)]
for r in rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
# A benchmark that reported an error fails the run even where its program
# did not say so.
with open(os.path.join(folder, "errors.txt"), "w") as f:
    for program in sorted(set(errors)):
        f.write(program + "\n")
PY
[ $? -eq 0 ] || failed+=("(the table)")
if [ -f "$results/errors.txt" ]; then
  while read -r name; do
    [[ " ${failed[*]:-} " == *" $name "* ]] || failed+=("$name")
  done < "$results/errors.txt"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
