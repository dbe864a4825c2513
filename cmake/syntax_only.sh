#!/bin/sh
# Compiler launcher of the source checks: runs the compile command for syntax
# only, then leaves an empty object (and, if the compiler wrote none, an empty
# dependency file) behind, so that the build tool sees the step done.
out=""
dep=""
prev=""
for arg in "$@"; do
  case "$prev" in
    -o) out="$arg" ;;
    -MF) dep="$arg" ;;
  esac
  prev="$arg"
done
"$@" -fsyntax-only || exit $?
if [ -n "$out" ]; then : > "$out"; fi
if [ -n "$dep" ] && [ ! -f "$dep" ]; then printf '%s:\n' "$out" > "$dep"; fi
exit 0
