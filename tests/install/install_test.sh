#!/usr/bin/env bash
# install_test.sh BUILD_DIR PROBE_PROJECT SCRATCH GENERATOR
# Installs the real build tree for the choices made when installing (HOME,
# --prefix, DESTDIR) and a small probe project for the choice made when
# configuring (TARVIK_VST3_INSTALL_DIR), each into a scratch directory, and
# checks that the bundle lands exactly where it should and nowhere else.
set -euo pipefail
build=$1 project=$2 scratch=$3 generator=$4
rm -rf "$scratch"
mkdir -p "$scratch"
fail=0

# expect ROOT PATH...: ROOT holds exactly the files PATH... (sorted)
expect() {
  local root=$1 what=$2
  shift 2
  local got want
  got=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
  want=$(printf '%s\n' "$@" | sort)
  if [ "$got" != "$want" ]; then
    printf 'FAIL %s\n  want:\n%s\n  got:\n%s\n' "$what" "$(printf '    %s\n' $want)" "$(printf '    %s\n' $got)" >&2
    fail=1
  else
    echo "ok   $what"
  fi
}

real="Bass Drune.vst3/Contents"
mod="$real/x86_64-linux/Bass Drune.so"
info="$real/Resources/moduleinfo.json"
# The LV2 bundle installs beside it, by the same choices.
lv2=()
for f in manifest.ttl bass-drune.ttl bass-drune-ui.ttl bass-drune-presets.ttl bass-drune.so; do
  lv2+=("Bass Drune.lv2/$f")
done
if ! grep -q 'TARVIK_DEFAULT_INSTALL_PREFIX:INTERNAL=/usr/local' "$build/CMakeCache.txt"; then
  echo "skip the default-prefix case: $build was configured with its own prefix" >&2
else
  mkdir -p "$scratch/home"
  HOME="$scratch/home" cmake --install "$build" >/dev/null
  expect "$scratch/home" "default prefix: the installing user's ~/.vst3 and ~/.lv2" ".vst3/$mod" ".vst3/$info" \
    "${lv2[@]/#/.lv2/}"
fi

mkdir -p "$scratch/home2"
HOME="$scratch/home2" cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
expect "$scratch/prefix" "--prefix: <prefix>/lib/vst3 and lib/lv2" "lib/vst3/$mod" "lib/vst3/$info" \
  "${lv2[@]/#/lib/lv2/}"
expect "$scratch/home2" "--prefix: nothing in HOME"

mkdir -p "$scratch/home3" "$scratch/destdir"
HOME="$scratch/home3" DESTDIR="$scratch/destdir" cmake --install "$build" --prefix /usr >/dev/null
expect "$scratch/destdir" "DESTDIR with --prefix /usr" "usr/lib/vst3/$mod" "usr/lib/vst3/$info" \
  "${lv2[@]/#/usr/lib/lv2/}"

# The configure-time directory, absolute and relative to the prefix.
probe="Install Probe.vst3/Contents"
pfiles=("$probe/x86_64-linux/Install Probe.so" "$probe/Resources/moduleinfo.json")
cmake -S "$project" -B "$scratch/probe" -G "$generator" -DTARVIK_VST3_INSTALL_DIR="$scratch/chosen" >/dev/null
cmake --build "$scratch/probe" >/dev/null
mkdir -p "$scratch/home4"
HOME="$scratch/home4" cmake --install "$scratch/probe" >/dev/null
expect "$scratch/chosen" "TARVIK_VST3_INSTALL_DIR (absolute)" "${pfiles[@]}"
expect "$scratch/home4" "TARVIK_VST3_INSTALL_DIR: nothing in HOME"

cmake -S "$project" -B "$scratch/probe-rel" -G "$generator" -DTARVIK_VST3_INSTALL_DIR=plugins/vst3 >/dev/null
cmake --build "$scratch/probe-rel" >/dev/null
HOME="$scratch/home4" cmake --install "$scratch/probe-rel" --prefix "$scratch/relprefix" >/dev/null
expect "$scratch/relprefix" "TARVIK_VST3_INSTALL_DIR (relative to the prefix)" "${pfiles[@]/#/plugins/vst3/}"

# A fresh probe tree with CMake's own prefix goes to HOME, resolved when installing.
cmake -S "$project" -B "$scratch/probe-default" -G "$generator" >/dev/null
cmake --build "$scratch/probe-default" >/dev/null
mkdir -p "$scratch/home5"
HOME="$scratch/home5" cmake --install "$scratch/probe-default" >/dev/null
expect "$scratch/home5" "default prefix of a fresh tree: HOME at install time" "${pfiles[@]/#/.vst3/}"

[ $fail -eq 0 ] && rm -rf "$scratch"
exit $fail
