#!/usr/bin/env bash
# The cost of a small run by the time since the last one: back to back, after
# a 5 s pause and after a 65 s pause (past the kept Wine server's 60 s), in a
# prefix of the bench's own, the median of the repeats. The runs take the
# sample photograph to PNG.
# Usage: scripts/bench-pause.sh [repeats]   (ENGRAVE=launcher to time another)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeats=${1:-3}
engrave=${ENGRAVE:-$root/engrave}
build=${ENGRAVE_BUILD_DIR:-$root/build}
[ -x "$build/bin/fxhost.exe" ] || "$root/engrave" --version >/dev/null
work=$(mktemp -d)
trap 'rm -f "$work/build/engrave-prefix/.engrave-keeper";
      WINEPREFIX=$work/build/engrave-prefix wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
# A build tree of the bench's own that points at the real one, with a cmake
# that builds nothing.
mkdir -p "$work/build" "$work/fake"
ln -s "$build/wine-run.sh" "$work/build/wine-run.sh"
ln -s "$build/bin" "$work/build/bin"
touch "$work/build/.engrave-sources"
printf '#!/bin/sh\nexit 0\n' >"$work/fake/cmake"
chmod +x "$work/fake/cmake"
export ENGRAVE_BUILD_DIR=$work/build PATH=$work/fake:$PATH
unset ENGRAVE_WINESERVER_SECONDS

run() { "$engrave" "$root/samples/coffee.png" "$work/out.png" --quiet; }
seconds() { local t0=$EPOCHREALTIME; run; awk "BEGIN { print $EPOCHREALTIME - $t0 }"; }
median() { sort -n | awk '{a[NR]=$1} END {printf "%.2f s", a[int((NR+1)/2)]}'; }
run
: >"$work/now"; : >"$work/5"; : >"$work/65"
for _ in $(seq "$repeats"); do
  run
  seconds >>"$work/now"
  sleep 5; seconds >>"$work/5"
  sleep 65; seconds >>"$work/65"
done
printf '| back to back | after 5 s | after 65 s |\n|---|---|---|\n'
printf '| %s | %s | %s |\n' "$(median <"$work/now")" "$(median <"$work/5")" "$(median <"$work/65")"
