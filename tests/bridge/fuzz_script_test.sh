#!/usr/bin/env bash
# scripts/fuzz answers -h and --help with its usage, and refuses unknown
# options, durations that are not a whole number of at least one second (0
# would make libFuzzer run without end) and unknown targets with exit 2,
# before it installs, builds or runs anything.
set -u
fuzz="$1"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failed=0

expect() {
  local want=$1
  shift
  "$@" >"$out" 2>&1
  local got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $* exited $got, want $want:"
    cat "$out"
    failed=1
  elif [ "$want" -eq 2 ] && grep -qE "installing|Configuring|for [0-9]+s" "$out"; then
    echo "FAIL: $* went on after refusing:"
    cat "$out"
    failed=1
  fi
}

for help in -h --help; do
  expect 0 "$fuzz" "$help"
  grep -q "^usage: scripts/fuzz" "$out" || { echo "FAIL: $help printed no usage"; failed=1; }
  grep -q "bundle_process" "$out" || { echo "FAIL: $help lists no targets"; failed=1; }
done
expect 0 "$fuzz" 30 --help
for args in "--bogus" "-max_total_time=5" "0" "00" "-5" "1.5" "abc" "99999999999" "5 6" "--"; do
  # shellcheck disable=SC2086
  expect 2 "$fuzz" $args
done
expect 2 env FUZZ_TARGETS="setstate nope" "$fuzz" 5
expect 2 env FUZZ_TARGETS=" " "$fuzz" 5
grep -q "FUZZ_TARGETS names no target" "$out" || { echo "FAIL: empty FUZZ_TARGETS not explained"; failed=1; }
exit $failed
