#!/usr/bin/env bash
# Builds the release archive dist/engrave-VERSION-win32.tar.gz: Engrave.dll,
# the reference host with our frame library, INSTALL.txt and the licence.
# Usage: scripts/release.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/dist}
if [ ! -f "$build/CMakeCache.txt" ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
fi
cmake --build "$build" --target Engrave fxhost -j"$(nproc)" >/dev/null

version=$(sed -n 's/^#define ENGRAVE_VERSION_TEXT *"\(.*\)"/\1/p' "$root/resources/version.h")
name=engrave-$version-win32
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/reference-host" "$out"
cp "$build/bin/Engrave.dll" "$stage/$name/"
cp "$build/bin/fxhost.exe" "$build/bin/TQVFRM40.dll" "$stage/$name/reference-host/"
cp "$root/packaging/engrave" "$stage/$name/"
sed "s/@VERSION@/$version/" "$root/packaging/INSTALL.txt" >"$stage/$name/INSTALL.txt"
cp "$root/LICENSE" "$stage/$name/"
tar -C "$stage" -czf "$out/$name.tar.gz" "$name"
echo "$out/$name.tar.gz"
