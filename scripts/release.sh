#!/usr/bin/env bash
# Builds the release of the project's version with CPack: the installer
# engrave-VERSION-setup.exe and the archive engrave-VERSION-win32.zip, both
# holding the files of cmake/packaging.cmake. Prints their paths.
# Usage: scripts/release.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/dist}
if [ ! -f "$build/CMakeCache.txt" ] || ! command -v makensis >/dev/null; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
log=$(mktemp)
trap 'rm -f "$log"; rm -rf "$out/_CPack_Packages"' EXIT
# cpack builds what is out of date first, then packs from the install rules.
if ! (cd "$build" && cpack -B "$out") >"$log" 2>&1; then
  cat "$log" >&2
  echo "release: cpack failed" >&2
  exit 1
fi
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log"
