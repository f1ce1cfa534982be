#!/usr/bin/env bash
# Font and caption data files are kept in the font store and staged into the
# source tree, where the build compiles them in. FONTS.md lists every file with
# its SHA-256 digest, size, store path and staged path; the module checks the
# staged files against that list when it starts.
#
#   scripts/fonts.sh stage    copy every listed file from the store to its staged path and verify it
#   scripts/fonts.sh check    verify the store copies and the staged files against FONTS.md
#   scripts/fonts.sh update   recompute digests and sizes in FONTS.md from the store copies
#
# The store is $TARVIK_FONT_DIR, by default the fonts/ directory of this repository.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
store="${TARVIK_FONT_DIR:-$root/fonts}"
manifest="$root/FONTS.md"

die() { echo "fonts.sh: $*" >&2; exit 1; }

# Prints "sha size store staged" for every entry of the manifest.
entries() {
  [ -f "$manifest" ] || die "$manifest is missing"
  local n=0 line
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    line="$(echo "$line" | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//')"
    case "$line" in ''|'#'*) continue ;; esac
    set -- $line
    [ $# -eq 4 ] && [ ${#1} -eq 64 ] || die "FONTS.md line $n: want SHA-256, size, store path and staged path"
    echo "$1 $2 $3 $4"
  done <"$manifest"
}

# verify FILE SHA SIZE: succeeds when the file has that digest and size.
verify() {
  [ -f "$1" ] || { echo "fonts.sh: $1 is missing" >&2; return 1; }
  local size sha
  size=$(stat -c %s "$1")
  sha=$(sha256sum "$1" | cut -d' ' -f1)
  if [ "$size" != "$3" ] || [ "$sha" != "$2" ]; then
    echo "fonts.sh: $1 does not match FONTS.md (size $size, SHA-256 $sha)" >&2
    return 1
  fi
}

cmd_stage() {
  local sha size from to bad=0
  while read -r sha size from to; do
    verify "$store/$from" "$sha" "$size" || { bad=1; continue; }
    mkdir -p "$(dirname "$root/$to")"
    cp "$store/$from" "$root/$to"
    verify "$root/$to" "$sha" "$size" || bad=1
    echo "staged $from -> $to"
  done < <(entries)
  [ $bad -eq 0 ] || die "staging failed"
}

cmd_check() {
  local sha size from to bad=0
  while read -r sha size from to; do
    verify "$store/$from" "$sha" "$size" || bad=1
    verify "$root/$to" "$sha" "$size" || bad=1
  done < <(entries)
  [ $bad -eq 0 ] || die "font files do not match FONTS.md; run scripts/fonts.sh stage (or update after regenerating)"
  echo "fonts.sh: all font files match FONTS.md"
}

cmd_update() {
  local tmp line n=0
  tmp="$(mktemp)"
  while IFS= read -r line || [ -n "$line" ]; do
    local t
    t="$(echo "$line" | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//')"
    case "$t" in
      ''|'#'*) printf '%s\n' "$line" >>"$tmp" ;;
      *)
        set -- $t
        [ $# -eq 4 ] || { rm -f "$tmp"; die "FONTS.md: malformed line: $t"; }
        [ -f "$store/$3" ] || { rm -f "$tmp"; die "$store/$3 is missing"; }
        printf '%s %s %s %s\n' "$(sha256sum "$store/$3" | cut -d' ' -f1)" "$(stat -c %s "$store/$3")" "$3" "$4" >>"$tmp"
        n=$((n + 1))
        ;;
    esac
  done <"$manifest"
  mv "$tmp" "$manifest"
  echo "fonts.sh: updated $n entries of FONTS.md"
}

usage() {
  echo "usage: scripts/fonts.sh stage|check|update"
  echo "  stage    copy every file listed in FONTS.md from the store to its staged path and verify it"
  echo "  check    verify the store copies and the staged files against FONTS.md"
  echo "  update   recompute digests and sizes in FONTS.md from the store copies"
}
[ $# -le 1 ] || { echo "fonts.sh: takes one command" >&2; usage >&2; exit 2; }
case "${1:-}" in
  stage) cmd_stage ;;
  check) cmd_check ;;
  update) cmd_update ;;
  -h|--help) usage ;;
  *) usage >&2; exit 2 ;;
esac
