#!/usr/bin/env bash
# examples_test.sh README BUILD_DIR SCRATCH
# Extracts the first fenced block after the line that starts with "Examples"
# and runs it with bash -e, as a user pastes it, in SCRATCH (whose build/
# points at BUILD_DIR), then checks that it wrote its files into its own
# scratch directory, out/examples/, and nothing beside the build. Screenshots
# use a private X server, as on a machine without a display.
set -euo pipefail
readme=$1 build=$2 scratch=$3
parent=$(dirname "$scratch")
fence='```'
block=$(awk -v fence="$fence" '/^Examples/ { seen = 1; next } seen && index($0, fence) == 1 { if (inside) exit; inside = 1; next } inside { print }' "$readme")
[ -n "$block" ] || { echo "FAIL: no example block after \"Examples\" in $readme" >&2; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch"
ln -s "$build" "$scratch/build"
cd "$scratch"
unset DISPLAY
printf '%s\n' "$block" > "$parent/examples.sh"
if ! bash -e -x "$parent/examples.sh" > "$parent/examples.log" 2>&1; then
  echo "FAIL: the README example block stops here:" >&2
  tail -n 20 "$parent/examples.log" >&2
  exit 1
fi
left=$(ls -A | grep -v -x -e build -e out || true)
[ -z "$left" ] || { echo "FAIL: the examples wrote into the repository root: $left" >&2; exit 1; }
for f in bass.wav out.wav warm.vstpreset processed/kick-and-bass.wav processed/short.wav out.flac editor.png compare.png; do
  [ -s "out/examples/$f" ] || { echo "FAIL: the examples did not write out/examples/$f" >&2; exit 1; }
done
echo "the README examples ran as written, in out/examples/"
cd / && rm -rf "$scratch" "$parent/examples.sh" "$parent/examples.log"
