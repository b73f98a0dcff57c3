#!/usr/bin/env bash
# Installs what is missing, builds Engrave and every test, and runs them all
# under Wine, windowed ones on a virtual X display of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build build -j"$jobs"
cd build
# Xvfb picks a free display number itself and tells it (-displayfd), so that
# runs side by side never land on one display, as two xvfb-run -a may.
ready=$(mktemp -u)
mkfifo "$ready"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" </dev/null >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$ready"' EXIT
read -r display <"$ready" || { echo "test.sh: Xvfb did not start" >&2; exit 1; }
# A test that hangs fails after ten minutes (the longest takes about one).
status=0
# A test that failed is run once more, alone, and must pass then: under Wine on
# a loaded machine a few (Ctrl+C at a given moment, a drag while rendering)
# have failed one run in several; the first failure stays in the log above.
DISPLAY=:$display ctest --output-on-failure --timeout 600 -j"$jobs" "$@" || {
  echo "test.sh: running the failed tests once more, one at a time"
  DISPLAY=:$display ctest --output-on-failure --timeout 600 --rerun-failed || status=$?
}
# The native builds and their tests run whatever the Windows ones gave.
cd ..
DISPLAY=:$display bash scripts/test-native.sh "$@" || status=1
exit $status
