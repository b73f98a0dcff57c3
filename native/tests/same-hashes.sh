#!/usr/bin/env bash
# Runs the native core's hashes and the DLL's (under Wine, from the mingw build)
# and fails at the first case where they differ.
# Usage: same-hashes.sh CORE_HASHES WINDOWS_BUILD
set -euo pipefail
native=$1 build=$2
[ -x "$build/wine-run.sh" ] && [ -f "$build/bin/engine_hashes.exe" ] ||
  { echo "same-hashes: no $build/bin/engine_hashes.exe; build the Windows tree first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$native" >"$work/native"
"$build/wine-run.sh" "$build/bin/engine_hashes.exe" | tr -d '\r' >"$work/dll"
cases=$(wc -l <"$work/native")
[ "$cases" -gt 0 ] || { echo "same-hashes: no cases" >&2; exit 1; }
if ! diff -u "$work/dll" "$work/native" | head -20; then :; fi
cmp -s "$work/dll" "$work/native" || { echo "same-hashes: the core and the DLL differ" >&2; exit 1; }
echo "same-hashes: $cases cases alike"
