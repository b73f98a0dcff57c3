#!/usr/bin/env bash
# End-to-end figures, side by side with ImageMagick and interleaved in one run
# (the median of the repeats): one 4000x3000 photograph (JPEG) engraved to TIFF,
# JPEG and PNG by ./engrave and by convert -emboss 1 on one thread and on all,
# and against a plain convert IN OUT.tif that only decodes and writes; a
# 16000x12000 TIFF to JPEG (IM's default limits refuse that size), with the
# JPEG coded in strips and, for comparison, on one thread
# (ENGRAVE_JPEG_STRIPS=0); 50 JPEGs of 2000x1500 in one batch against mogrify
# -emboss 1; the 600x400 sample with the Wine server kept (warm); and our PNG
# encoder against libpng's on the engraved photograph's rows. Each line gives
# engrave's time as a share of ImageMagick's and the target. With
# ENGRAVE_BEFORE=LAUNCHER (./engrave of another checkout) every engrave run is
# interleaved with the same run of that build, in a column of its own.
# Figures only: nothing here passes or fails.
# Usage: scripts/bench-e2e.sh [repeats]   (ENGRAVE=command to run another build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeats=${1:-3}
engrave=${ENGRAVE:-$root/engrave}
before=${ENGRAVE_BEFORE:-}
build=${ENGRAVE_BUILD_DIR:-$root/build}
im=/usr/bin/convert mogrify=/usr/bin/mogrify   # Debian's; /usr/local/bin/convert may be a stand-in
if [ ! -x "$im" ] || [ ! -x "$mogrify" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "bench-e2e: needs ImageMagick (apt-get install imagemagick)" >&2; exit 2; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y imagemagick >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/scripts/benchlib.sh"
# The sample photograph at 4000x3000 with a little sensor-like noise.
"$im" "$root/samples/coffee.png" -resize 4000x3000! -attenuate 0.4 +noise Gaussian -quality 90 \
  "$work/photo.jpg"
photos "$im" "$root/samples/coffee.png" "$work/photos"
# 16000x12000: the photograph's rows side by side, four to a row, as an
# uncompressed TIFF of 576 MB.
python3 - "$work/photo.jpg" "$work/big.rgb" "$im" <<'PY'
import subprocess, sys
w, h = 4000, 3000
src = subprocess.run([sys.argv[3], sys.argv[1], '-depth', '8', 'rgb:-'], capture_output=True,
                     check=True).stdout
line = w * 3
with open(sys.argv[2], 'wb') as f:
    for y in range(12000):
        a = src[(y % h) * line:(y % h + 1) * line]
        b = src[((y * 7 + 1) % h) * line:((y * 7 + 1) % h + 1) * line]
        f.write(a + b[::-1] + a + b)
PY
raw2tiff -w 16000 -l 12000 -d byte -b 3 -p rgb -r 16 "$work/big.rgb" "$work/big.tif"
rm -f "$work/big.rgb"
$engrave "$work/photo.jpg" "$work/warm.png" --quiet   # builds and starts Wine once first
[ -z "$before" ] || $before "$work/photo.jpg" "$work/warm.png" --quiet

# engrave NAME ARGS...: ./engrave's seconds into e-NAME and, with ENGRAVE_BEFORE,
# the other build's just before into b-NAME (so the files left are ./engrave's).
engrave() {
  local name=$1
  shift
  [ -z "$before" ] || seconds $before "$@" --quiet >>"$work/b-$name"
  seconds $engrave "$@" --quiet >>"$work/e-$name"
}
# The median of a figure's file, or "-" when there is none.
med() { if [ -s "$work/$1" ]; then median <"$work/$1"; else echo -; fi; }

share() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

for _ in $(seq "$repeats"); do
  for ext in tif jpg png; do
    engrave "$ext" "$work/photo.jpg" "$work/e.$ext"
    seconds "$im" "$work/photo.jpg" -limit thread 1 -emboss 1 "$work/c.$ext" >>"$work/c1-$ext"
    seconds "$im" "$work/photo.jpg" -emboss 1 "$work/c.$ext" >>"$work/cn-$ext"
  done
  seconds "$im" "$work/photo.jpg" "$work/plain.tif" >>"$work/c0-tif"
  engrave big "$work/big.tif" "$work/big.jpg"
  ENGRAVE_JPEG_STRIPS=0 seconds $engrave "$work/big.tif" "$work/big1.jpg" --quiet >>"$work/e1-big"
  rm -rf "$work/out-e" "$work/out-b" "$work/out-m"
  mkdir -p "$work/out-m"
  seconds $engrave "$work/photos" --out-dir "$work/out-e" --quiet >>"$work/e-batch"
  [ -z "$before" ] || seconds $before "$work/photos" --out-dir "$work/out-b" --quiet >>"$work/b-batch"
  seconds "$mogrify" -path "$work/out-m" -emboss 1 "$work/photos"/*.jpg >>"$work/m-batch"
  for _ in 1 2 3; do
    engrave sample "$root/samples/coffee.png" "$work/sample.png"
    seconds "$im" "$root/samples/coffee.png" -emboss 1 "$work/sample-c.png" >>"$work/c-sample"
  done
done

echo "machine: $(nproc) cores; ImageMagick $("$im" -version | head -1 | cut -d' ' -f3); median of $repeats"
[ -z "$before" ] || echo "before: $before"
printf '| 4000x3000 JPEG to | ./engrave | before | convert -emboss 1, one thread | all threads | engrave / one thread | target | engrave size | convert size |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for ext in tif jpg png; do
  e=$(med "e-$ext") b=$(med "b-$ext") c1=$(med "c1-$ext") cn=$(med "cn-$ext")
  case $ext in tif) target='at most 0.35' ;; png) target='at most 0.3' ;; *) target='-' ;; esac
  printf '| %s | %.3f s | %s | %.3f s | %.3f s | %s | %s | %s | %s |\n' "${ext^^}" "$e" "$b" "$c1" "$cn" \
    "$(share "$e" "$c1")" "$target" "$(stat -c %s "$work/e.$ext")" "$(stat -c %s "$work/c.$ext")"
done
e=$(med e-tif) c0=$(med c0-tif)
printf '| TIFF, against a plain convert IN OUT.tif (no effect) | %.3f s | %s | %.3f s | | %s of convert | at most 1.3 | | |\n' \
  "$e" "$(med b-tif)" "$c0" "$(share "$e" "$c0")"
e=$(med e-big) e1=$(med e1-big)
printf '| 16000x12000 TIFF to JPEG: in strips / on one thread (ENGRAVE_JPEG_STRIPS=0) | %.3f s | %s | %.3f s | | | at most 1.2 s | %s | %s |\n' \
  "$e" "$(med b-big)" "$e1" "$(stat -c %s "$work/big.jpg")" "$(stat -c %s "$work/big1.jpg")"
e=$(med e-batch) m=$(med m-batch)
printf '| 50 JPEGs of 2000x1500: DIR --out-dir / mogrify -emboss 1 (all threads) | %.3f s | %s | | %.3f s | %s of mogrify | no slower than before | | |\n' \
  "$e" "$(med b-batch)" "$m" "$(share "$e" "$m")"
e=$(med e-sample) c=$(med c-sample)
printf '| the 600x400 sample to PNG, warm, median of %d | %.3f s | %s | | %.3f s | | at most 0.15 s | | |\n' \
  "$((3 * repeats))" "$e" "$(med b-sample)" "$c"

# PNG size on the same pixels: ImageMagick's default PNG of Engrave's own result.
"$im" "$work/e.png" -limit thread 1 "$work/im-same.png"
printf '\nPNG of the same pixels: engrave %s bytes, ImageMagick %s bytes\n' \
  "$(stat -c %s "$work/e.png")" "$(stat -c %s "$work/im-same.png")"
# Our threaded PNG encoder against libpng's on the engraved photograph's rows.
if [ -x "$build/bin/png_bench.exe" ]; then
  (cd "$work" && "$build/wine-run.sh" "$build/bin/png_bench.exe" e.tif "$((2 * repeats + 1))")
fi
