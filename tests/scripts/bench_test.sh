#!/usr/bin/env bash
# bench_test.sh SOURCE_ROOT BUILD_DIR
# scripts/bench --check on the real build tree runs a benchmark of every
# program and prints the table; on a tree that lacks a program it needs (the
# summary program, or an area's benchmarks) it fails before running anything.
set -uo pipefail
root=$1
build=$2
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

out=$(TARVIK_BUILD_DIR=$build "$root/scripts/bench" --check 2>&1)
rc=$?
if [ $rc -ne 0 ]; then
  echo "FAIL scripts/bench --check: exit $rc; printed:"; echo "$out" | tail -20; fail=1
fi
for area in engine bridge gfx native picture editor; do
  grep -Eq "^ *$area  " <<<"$out" || { echo "FAIL scripts/bench --check: no row of the $area area"; fail=1; }
done
grep -q "not found" <<<"$out" && { echo "FAIL scripts/bench --check reports areas not found"; fail=1; }

# A tree with every benchmark program but no summary program, and one that
# lacks the programs of one area.
mkdir -p "$tmp/nosummary" "$tmp/noengine/bench"
ln -s "$(cd "$build" && pwd)/bench" "$tmp/nosummary/bench"
mkdir -p "$tmp/noengine/tools/host/benchsummary"
ln -s "$(cd "$build" && pwd)/tools/host/benchsummary/tarvik-bench-summary" "$tmp/noengine/tools/host/benchsummary/"
for d in "$build"/bench/*/; do
  a=$(basename "$d")
  [ "$a" = engine ] || ln -s "$(cd "$d" && pwd)" "$tmp/noengine/bench/$a"
done
for case in "nosummary:tools/host/benchsummary/tarvik-bench-summary" "noengine:bench/engine"; do
  tree=${case%%:*}
  want=${case#*:}
  out=$(TARVIK_BUILD_DIR=$tmp/$tree "$root/scripts/bench" --check 2>&1)
  rc=$?
  if [ $rc -ne 1 ] || ! grep -q "missing in .*$want" <<<"$out" || grep -q "^running" <<<"$out"; then
    echo "FAIL scripts/bench --check without $want: exit $rc, want 1, naming it, before running anything; printed:"
    echo "$out" | tail -10
    fail=1
  fi
done
[ $fail -eq 0 ] && echo "scripts/bench --check runs every program and catches a missing one"
exit $fail
