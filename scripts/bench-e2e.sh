#!/usr/bin/env bash
# End-to-end figures, side by side with ImageMagick and interleaved in one run
# (the median of the repeats): one 4000x3000 photograph (JPEG) engraved to TIFF,
# JPEG and PNG by ./engrave and by convert -emboss 1 on one thread and on all;
# 50 JPEGs of 2000x1500 in one batch against mogrify -emboss 1; the 600x400
# sample with the Wine server kept (warm); and our PNG encoder against libpng's
# on the engraved photograph's rows. Each line gives engrave's time as a share
# of ImageMagick's and the target. Figures only: nothing here passes or fails.
# Usage: scripts/bench-e2e.sh [repeats]   (ENGRAVE=command to run another build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeats=${1:-3}
engrave=${ENGRAVE:-$root/engrave}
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
$engrave "$work/photo.jpg" "$work/warm.png" --quiet   # builds and starts Wine once first

share() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

for _ in $(seq "$repeats"); do
  for ext in tif jpg png; do
    seconds $engrave "$work/photo.jpg" "$work/e.$ext" --quiet >>"$work/e-$ext"
    seconds "$im" "$work/photo.jpg" -limit thread 1 -emboss 1 "$work/c.$ext" >>"$work/c1-$ext"
    seconds "$im" "$work/photo.jpg" -emboss 1 "$work/c.$ext" >>"$work/cn-$ext"
  done
  rm -rf "$work/out-e" "$work/out-m"
  mkdir -p "$work/out-m"
  seconds $engrave "$work/photos" --out-dir "$work/out-e" --quiet >>"$work/e-batch"
  seconds "$mogrify" -path "$work/out-m" -emboss 1 "$work/photos"/*.jpg >>"$work/m-batch"
  for _ in 1 2 3; do
    seconds $engrave "$root/samples/coffee.png" "$work/sample.png" --quiet >>"$work/e-sample"
    seconds "$im" "$root/samples/coffee.png" -emboss 1 "$work/sample-c.png" >>"$work/c-sample"
  done
done

echo "machine: $(nproc) cores; ImageMagick $("$im" -version | head -1 | cut -d' ' -f3); median of $repeats"
printf '| 4000x3000 JPEG to | ./engrave | convert -emboss 1, one thread | all threads | engrave / one thread | target | engrave size | convert size |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for ext in tif jpg png; do
  e=$(median <"$work/e-$ext") c1=$(median <"$work/c1-$ext") cn=$(median <"$work/cn-$ext")
  case $ext in tif) target='at most 0.5' ;; png) target='at most 0.3' ;; *) target='-' ;; esac
  printf '| %s | %.2f s | %.2f s | %.2f s | %s | %s | %s | %s |\n' "${ext^^}" "$e" "$c1" "$cn" \
    "$(share "$e" "$c1")" "$target" "$(stat -c %s "$work/e.$ext")" "$(stat -c %s "$work/c.$ext")"
done
e=$(median <"$work/e-batch") m=$(median <"$work/m-batch")
printf '| 50 JPEGs of 2000x1500: DIR --out-dir / mogrify -emboss 1 (all threads) | %.2f s | | %.2f s | %s of mogrify | at most 0.15 | | |\n' \
  "$e" "$m" "$(share "$e" "$m")"
e=$(median <"$work/e-sample") c=$(median <"$work/c-sample")
printf '| the 600x400 sample to PNG, warm, median of %d | %.3f s | | %.3f s | | at most 0.15 s | | |\n' \
  "$((3 * repeats))" "$e" "$c"

# PNG size on the same pixels: ImageMagick's default PNG of Engrave's own result.
"$im" "$work/e.png" -limit thread 1 "$work/im-same.png"
printf '\nPNG of the same pixels: engrave %s bytes, ImageMagick %s bytes\n' \
  "$(stat -c %s "$work/e.png")" "$(stat -c %s "$work/im-same.png")"
# Our threaded PNG encoder against libpng's on the engraved photograph's rows.
if [ -x "$build/bin/png_bench.exe" ]; then
  (cd "$work" && "$build/wine-run.sh" "$build/bin/png_bench.exe" e.tif "$((2 * repeats + 1))")
fi
