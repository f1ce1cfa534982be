#!/usr/bin/env bash
# commands_test.sh README HOST
# The README's command table keeps up with the host: every option that
# "HOST help COMMAND" names appears in that command's rows of the table (or in
# the paragraph above it), and every command the host lists has a row.
set -euo pipefail
readme=$1 host=$2
section=$(awk '/^## The command-line host/ { on = 1; next } on && /^Examples/ { exit } on { print }' "$readme")
[ -n "$section" ] || { echo "FAIL: no command-line section in $readme" >&2; exit 1; }
intro=$(printf '%s\n' "$section" | awk '/^\|/ { exit } { print }')
commands=$("$host" help | awk '/^commands:/ { on = 1; next } on && NF == 0 { exit } on { print $1 }')
[ -n "$commands" ] || { echo "FAIL: $host help lists no commands" >&2; exit 1; }
fail=0
for c in $commands; do
  rows=$(printf '%s\n' "$section" | grep -F "| \`$c" || true)
  if [ -z "$rows" ]; then
    echo "FAIL: the README's command table has no row for $c" >&2
    fail=1
    continue
  fi
  for o in $("$host" help "$c" | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    if ! printf '%s\n%s\n' "$rows" "$intro" | grep -qF -- "$o"; then
      echo "FAIL: \"$host help $c\" names $o, the README's table does not" >&2
      fail=1
    fi
  done
done
[ $fail -eq 0 ] && echo "the README's command table names every command and option the host lists"
exit $fail
