#!/usr/bin/env bash
# usage_test.sh SOURCE_ROOT
set -uo pipefail
root=$1
fail=0
for s in scripts/demo scripts/test scripts/bench scripts/fuzz scripts/install-deps scripts/fonts.sh tools/assets/generate; do
  [ -x "$root/$s" ] || { echo "FAIL $s: missing or not executable"; fail=1; continue; }
  for h in -h --help; do
    out=$(timeout 20 "$root/$s" "$h" 2>&1)
    rc=$?
    if [ $rc -ne 0 ] || ! grep -q '^usage: ' <<<"$out"; then
      echo "FAIL $s $h: exit $rc, want 0 and a usage line; printed:"; echo "$out" | head -5; fail=1
    fi
  done
  out=$(timeout 20 "$root/$s" --no-such-option 2>&1)
  rc=$?
  if [ $rc -ne 2 ]; then
    echo "FAIL $s --no-such-option: exit $rc, want 2; printed:"; echo "$out" | head -5; fail=1
  fi
done
[ $fail -eq 0 ] && echo "every script answers --help and refuses unknown options"
exit $fail
