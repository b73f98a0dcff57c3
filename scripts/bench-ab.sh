#!/usr/bin/env bash
# Two builds side by side, interleaved in one run so that the machine's load
# falls on both alike: the effect's bench (grey, RGB, CMYK on the synthetic
# photograph) and one 4000x3000 photograph engraved to PNG, TIFF and JPEG end
# to end. OLD and NEW are launchers (./engrave of two checkouts). Prints, for
# each line, the best and the median of the rounds; figures only.
# Usage: scripts/bench-ab.sh OLD NEW [rounds]
set -euo pipefail
old=$1 new=$2 rounds=${3:-3}
im=/usr/bin/convert
[ -x "$im" ] || { echo "bench-ab: needs ImageMagick (apt-get install imagemagick)" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$im" "$root/samples/coffee.png" -resize 4000x3000! -attenuate 0.4 +noise Gaussian -quality 90 \
  "$work/photo.jpg"
for e in "$old" "$new"; do "$e" "$work/photo.jpg" "$work/warm.png" --quiet; done

. "$root/scripts/benchlib.sh"
# The Mpx/s figure of a bench line.
mpx() { "$@" 2>/dev/null | awk '/Mpx\/s/ { for (i = 1; i < NF; i++) if ($(i + 1) == "Mpx/s") { print $i; exit } }'; }
stats() { local v; v=$(cat); printf 'best %8.2f  median %8.2f' "$(best <<<"$v")" "$(median <<<"$v")"; }
statsHigh() { local v; v=$(cat); printf 'best %8.1f  median %8.1f' "$(best -r <<<"$v")" "$(median <<<"$v")"; }

for mode in grey rgb cmyk; do
  : >"$work/o" ; : >"$work/n"
  for _ in $(seq "$rounds"); do
    mpx "$old" bench --mode "$mode" --size 4000x3000 --repeat 5 >>"$work/o"
    mpx "$new" bench --mode "$mode" --size 4000x3000 --repeat 5 >>"$work/n"
  done
  printf 'bench %-4s 4000x3000 Mpx/s   old %s   new %s\n' "$mode" "$(statsHigh <"$work/o")" \
    "$(statsHigh <"$work/n")"
done
for ext in png tif jpg; do
  : >"$work/o" ; : >"$work/n"
  for _ in $(seq "$rounds"); do
    seconds "$old" "$work/photo.jpg" "$work/o.$ext" --quiet >>"$work/o"
    seconds "$new" "$work/photo.jpg" "$work/n.$ext" --quiet >>"$work/n"
  done
  printf 'photo.jpg 4000x3000 to %s, s      old %s   new %s\n' "${ext^^}" "$(stats <"$work/o")" \
    "$(stats <"$work/n")"
done
