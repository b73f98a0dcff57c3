#!/usr/bin/env bash
# The GIMP 3 tests' set-up: makes the Debian 13 root when it is missing (or
# brings its packages to native/trixie-packages), then builds the operation
# and the GIMP 3 plug-in there with its gcc 14 into ROOT_BUILD.
# Usage: root-build.sh ENGRAVE_ROOT ROOT_BUILD
set -euo pipefail
tree=$1 rootbuild=$2
bash "$tree/scripts/trixie-root.sh" >/dev/null
bash "$tree/scripts/trixie-root.sh" run sh -c '
  set -e
  gcc --version | head -1
  cmake -S "$1/native" -B "$2" -DENGRAVE_IMAGE=OFF >/dev/null
  cmake --build "$2" --target engrave-gegl engrave-gimp3 -j6 >"$2.log" 2>&1 ||
    { tail -30 "$2.log"; exit 1; }
  gegl --version 2>/dev/null | head -1 || :
  gimp-console-3.0 --version' root-build "$tree" "$rootbuild"
