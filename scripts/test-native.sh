#!/usr/bin/env bash
# The native builds and their tests, after the Windows ones: the core, the
# host's image layer, the GEGL operation and the GIMP plug-in with gcc
# (build/native); the core and the image layer under AddressSanitizer and
# UndefinedBehaviorSanitizer (build/native-asan); the libFuzzer targets with
# clang, the core's and the image layer's, each run for ENGRAVE_FUZZ_SECONDS
# (30) seconds (build/native-fuzz). Arguments go to each ctest.
# Usage: scripts/test-native.sh [ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6     # the machine is shared
seconds=${ENGRAVE_FUZZ_SECONDS:-30}
status=0
run() {
  local dir=$1; shift
  local -a cmakeArgs=()
  while [ "$1" != -- ]; do cmakeArgs+=("$1"); shift; done
  shift
  cmake -S native -B "$dir" -DENGRAVE_IMAGE=ON "${cmakeArgs[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs" >/dev/null || { cmake --build "$dir" 2>&1 | tail -30; exit 1; }
  # As in test.sh, a failed test runs once more alone (a fuzz target afresh
  # from its seeds), and its first failure stays in the log.
  (cd "$dir" && { ctest --output-on-failure --timeout 600 -j"$jobs" "$@" || {
    echo "test-native.sh: running the failed tests in $dir once more"
    ctest --output-on-failure --timeout 600 --rerun-failed; }; }) || status=1
}
run build/native -DENGRAVE_GIMP3_ROOT=ON -- "$@"
run build/native-asan -DENGRAVE_SANITIZE=ON -DENGRAVE_HOSTS=OFF -- "$@"
CC=clang-14 CXX=clang++-14 run build/native-fuzz -DENGRAVE_FUZZ=ON -DENGRAVE_SANITIZE=ON \
  -DENGRAVE_FUZZ_SECONDS="$seconds" -- "$@"
exit $status
