#!/usr/bin/env bash
# install_test.sh BUILD_DIR PROBE_PROJECT SCRATCH GENERATOR
# Installs the real build tree for the choices made when installing (HOME,
# --prefix, DESTDIR) and a small probe project for the choice made when
# configuring (TARVIK_VST3_INSTALL_DIR) and for bundles that are not complete,
# each into a scratch directory, and checks that the bundle lands exactly
# where it should, whole, and nowhere else.
set -euo pipefail
build=$1 project=$2 scratch=$3 generator=$4
rm -rf "$scratch"
mkdir -p "$scratch"
fail=0

# expect ROOT WHAT PATH...: ROOT holds exactly the files PATH... and nothing
# left over from staging.
expect() {
  local root=$1 what=$2
  shift 2
  local got want
  got=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
  want=$(printf '%s\n' "$@" | sort)
  if [ "$got" != "$want" ] || [ -n "$(find "$root" -name '*.installing')" ]; then
    printf 'FAIL %s\n  want:\n%s\n  got:\n%s\n' "$what" "$(printf '    %s\n' "$@")" \
      "$(cd "$root" && find . | sed 's|^|    |')" >&2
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

# The probe is built through its bundle target alone, as scripts/demo builds
# the product: that target makes the whole bundle, moduleinfo.json included.
probe="Install Probe.vst3/Contents"
pfiles=("$probe/x86_64-linux/Install Probe.so" "$probe/Resources/moduleinfo.json")
configure() { cmake -S "$project" -B "$1" -G "$generator" "${@:2}" >/dev/null && cmake --build "$1" --target probe >/dev/null; }

# The configure-time directory, absolute and relative to the prefix.
configure "$scratch/probe" -DTARVIK_VST3_INSTALL_DIR="$scratch/chosen"
mkdir -p "$scratch/home4"
HOME="$scratch/home4" cmake --install "$scratch/probe" >/dev/null
expect "$scratch/chosen" "TARVIK_VST3_INSTALL_DIR (absolute), after building the bundle target alone" "${pfiles[@]}"
expect "$scratch/home4" "TARVIK_VST3_INSTALL_DIR: nothing in HOME"

configure "$scratch/probe-rel" -DTARVIK_VST3_INSTALL_DIR=plugins/vst3
HOME="$scratch/home4" cmake --install "$scratch/probe-rel" --prefix "$scratch/relprefix" >/dev/null
expect "$scratch/relprefix" "TARVIK_VST3_INSTALL_DIR (relative to the prefix)" "${pfiles[@]/#/plugins/vst3/}"

# A fresh probe tree with CMake's own prefix goes to HOME, resolved when installing.
configure "$scratch/probe-default"
mkdir -p "$scratch/home5"
HOME="$scratch/home5" cmake --install "$scratch/probe-default" >/dev/null
expect "$scratch/home5" "default prefix of a fresh tree: HOME at install time" "${pfiles[@]/#/.vst3/}"

# Installing again replaces the bundle as a whole: what the build no longer
# makes does not linger in the installed bundle.
touch "$scratch/chosen/$probe/stale.so"
HOME="$scratch/home4" cmake --install "$scratch/probe" >/dev/null
expect "$scratch/chosen" "a second install replaces the whole bundle" "${pfiles[@]}"

# An incomplete bundle is refused before anything is copied: the bundle
# installed before stays as it was, and nothing new appears.
rm "$scratch/probe/$probe/Resources/moduleinfo.json"
# CMake wraps its messages: compare them as one line.
if log=$(HOME="$scratch/home4" cmake --install "$scratch/probe" 2>&1); then
  echo "FAIL an incomplete bundle was installed" >&2
  fail=1
elif ! tr -s ' \n' '  ' <<<"$log" | grep -q 'it lacks Contents/Resources/moduleinfo.json); nothing was installed' ||
     ! tr -s ' \n' '  ' <<<"$log" | grep -q -- '--target probe'; then
  printf 'FAIL the refusal does not say what is missing and what to build:\n%s\n' "$log" >&2
  fail=1
else
  echo "ok   an incomplete bundle is refused with what it lacks"
fi
expect "$scratch/chosen" "an incomplete bundle leaves the installed one alone" "${pfiles[@]}"
rm -rf "$scratch/probe/Install Probe.vst3"
HOME="$scratch/home6" cmake --install "$scratch/probe" --prefix "$scratch/prefix6" >/dev/null 2>&1 || true
[ ! -e "$scratch/prefix6" ] && [ ! -e "$scratch/chosen/.Install Probe.vst3.installing" ] && echo "ok   an unbuilt bundle writes nothing" ||
  { echo "FAIL an unbuilt bundle left something behind" >&2; fail=1; }

[ $fail -eq 0 ] && rm -rf "$scratch"
exit $fail
