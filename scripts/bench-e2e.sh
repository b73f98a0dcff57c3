#!/usr/bin/env bash
# End-to-end figures: one 4000x3000 photograph (JPEG) engraved to TIFF, JPEG
# and PNG by ./engrave, side by side with ImageMagick's convert -emboss 1 on one
# thread and on all, interleaved in one run; the median of the repeats.
# Usage: scripts/bench-e2e.sh [repeats]   (ENGRAVE=command to run another build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeats=${1:-3}
engrave=${ENGRAVE:-$root/engrave}
im=/usr/bin/convert   # Debian's ImageMagick; /usr/local/bin/convert may be a stand-in
if [ ! -x "$im" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "bench-e2e: needs ImageMagick (apt-get install imagemagick)" >&2; exit 2; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y imagemagick >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sample photograph at 4000x3000 with a little sensor-like noise.
"$im" "$root/samples/coffee.png" -resize 4000x3000! -attenuate 0.4 +noise Gaussian -quality 90 \
  "$work/photo.jpg"
$engrave "$work/photo.jpg" "$work/warm.png" --quiet   # builds and starts Wine once first

. "$root/scripts/benchlib.sh"

printf '| 4000x3000 JPEG to | ./engrave | convert -emboss 1, one thread | convert -emboss 1, all threads | engrave size | convert size |\n'
printf '|---|---|---|---|---|---|\n'
for ext in tif jpg png; do
  : >"$work/e" ; : >"$work/c1"; : >"$work/cn"
  for _ in $(seq "$repeats"); do
    seconds $engrave "$work/photo.jpg" "$work/e.$ext" --quiet >>"$work/e"
    seconds "$im" "$work/photo.jpg" -limit thread 1 -emboss 1 "$work/c.$ext" >>"$work/c1"
    seconds "$im" "$work/photo.jpg" -emboss 1 "$work/c.$ext" >>"$work/cn"
  done
  printf '| %s | %.2f s | %.2f s | %.2f s | %s | %s |\n' "${ext^^}" "$(median <"$work/e")" \
    "$(median <"$work/c1")" "$(median <"$work/cn")" "$(stat -c %s "$work/e.$ext")" \
    "$(stat -c %s "$work/c.$ext")"
done
# PNG size on the same pixels: ImageMagick's default PNG of Engrave's own result.
"$im" "$work/e.png" -limit thread 1 "$work/im-same.png"
printf '\nPNG of the same pixels: engrave %s bytes, ImageMagick %s bytes\n' \
  "$(stat -c %s "$work/e.png")" "$(stat -c %s "$work/im-same.png")"
