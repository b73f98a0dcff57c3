#!/usr/bin/env bash
# Seconds for the hostile TIFFs against ordinary TIFFs of the same size, in one
# interleaved run (the median of the repeats): subsampled YCbCr of 246816x17 in
# one strip and in tiles of 1024x16384, and a planar RGBA of 149657x17 in tiles
# of 64x262144, each beside an RGB TIFF of its size in Deflate strips; and the
# tile row of 16384x2 whose size wraps in 32 bits. Figures only: nothing here
# passes or fails (status 5 is a crash).
# Usage: scripts/bench-hostile.sh [repeats]   (ENGRAVE_BUILD_DIR=another build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeats=${1:-3}
build=${ENGRAVE_BUILD_DIR:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/scripts/benchlib.sh"
python3 - "$root/host/fxhost/cli/tests" "$work" <<'PY'
import sys, zlib
sys.path.insert(0, sys.argv[1])
import hostile_tiff as h
def ordinary(width, height):
    row = bytes((x * 7) & 255 for x in range(width * 3))
    strips = [zlib.compress(row * min(8, height - y)) for y in range(0, height, 8)]
    chunks, at = [], 0
    for s in strips:
        chunks.append((at, len(s)))
        at += len(s)
    return h.tiff(h.stripped(h.layout(width, height, 8, 3, 2, compression=8), 8, chunks),
                  b"".join(strips))
files = {"ycbcr-246816x17": h.ycbcr_wide()[0], "ycbcr-tiles-246816x17": h.ycbcr_tall_tiles()[0],
         "rgb-246816x17": ordinary(246816, 17),
         "planar-tiles-149657x17": h.planar_wide_tiles()[0], "rgb-149657x17": ordinary(149657, 17),
         "overflow-16384x2": h.overflow_tiles()[0], "rgb-16384x2": ordinary(16384, 2)}
for name, data in files.items():
    open("%s/%s.tif" % (sys.argv[2], name), "wb").write(data)
PY
run() { "$build/wine-run.sh" "$build/bin/fxhost.exe" "$@"; }
# A refusal or a crash (an older build) is timed as any run; its status is told below.
try() { run "$@" || true; }
run --version >/dev/null 2>&1   # the Wine server up first
names="ycbcr-246816x17 ycbcr-tiles-246816x17 rgb-246816x17 planar-tiles-149657x17 rgb-149657x17 overflow-16384x2 rgb-16384x2"
for _ in $(seq "$repeats"); do
  for n in $names; do
    seconds try "$work/$n.tif" "$work/$n.png" --rect 0,0,0,0 --quiet >>"$work/t-$n"
  done
done
printf '%-26s %8s %8s  %s\n' file KiB seconds status
for n in $names; do
  status=0
  run "$work/$n.tif" "$work/$n.png" --rect 0,0,0,0 --quiet >/dev/null 2>&1 || status=$?
  printf '%-26s %8d %8.2f  %s\n' "$n" $(($(stat -c %s "$work/$n.tif") / 1024)) \
    "$(median <"$work/t-$n")" "$status"
done
