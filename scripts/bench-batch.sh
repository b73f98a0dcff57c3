#!/usr/bin/env bash
# Prints, side by side and interleaved, what a user waits for with ./engrave
# and with ImageMagick on the same files: a folder of 50 photographs of
# 2000x1500 (all cores against mogrify on all threads), the fixed cost of one
# small file, and one 8000x6000 image on every core against one thread.
# Figures only: nothing here passes or fails. ROUNDS (2) repeats each pair.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-2}
convert=/usr/bin/convert mogrify=/usr/bin/mogrify   # /usr/local/bin/convert may be a stand-in
[ -x "$convert" ] && [ -x "$mogrify" ] || { echo "needs ImageMagick: apt-get install -y imagemagick" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
engrave=$root/engrave

. "$root/scripts/benchlib.sh"

photos "$convert" "$root/samples/coffee.png" "$work/photos"
"$convert" "$root/samples/coffee.png" -resize 64x48 "$work/small.png"
"$engrave" --help >/dev/null   # builds what is missing, starts the Wine server

echo "machine: $(nproc) cores; ImageMagick $("$convert" -version | head -1 | cut -d' ' -f3)"
printf '%-62s %10s %12s\n' "command" "engrave s" "ImageMagick s"
for round in $(seq "$rounds"); do
  rm -rf "$work/out-e" "$work/out-m"; mkdir -p "$work/out-m"
  e=$(seconds "$engrave" "$work/photos" --out-dir "$work/out-e" --quiet)
  m=$(seconds "$mogrify" -path "$work/out-m" -emboss 1 "$work/photos"/*.jpg)
  printf '%-62s %10.2f %12.2f\n' "50 JPEGs 2000x1500: engrave DIR --out-dir / mogrify -emboss 1" "$e" "$m"
done
for round in $(seq "$rounds"); do
  es=() ms=()
  for _ in 1 2 3 4 5; do
    es+=("$(seconds "$engrave" "$work/small.png" "$work/small-e.png" --quiet)")
    ms+=("$(seconds "$convert" "$work/small.png" -emboss 1 "$work/small-m.png")")
  done
  printf '%-62s %10.3f %12.3f\n' "small.png (64x48), median of 5: engrave IN OUT / convert" \
    "$(printf '%s\n' "${es[@]}" | median)" "$(printf '%s\n' "${ms[@]}" | median)"
done
echo
echo "engrave bench --size 8000x6000 --threads $(nproc) (the effect alone, one thread and all):"
"$engrave" bench --size 8000x6000 --threads "$(nproc)" --repeat 3
"$engrave" "$work/photos/photo-1.jpg" "$work/timed.png" --quiet --timings
