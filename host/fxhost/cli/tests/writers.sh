#!/usr/bin/env bash
# What other programs read in each lossless OUT: ImageMagick reads the same
# pixels in PNG, TIFF and BMP, grey, RGB and with alpha (BMP and grey BMP as
# RGB, without alpha), in one band and in bands of 7 rows; and a BMP read by
# hand from its header (40 bytes, 24 bits, bottom row first, rows padded to 4
# bytes) holds those pixels too. Args: wine-run.sh, bin folder, sample.
set -u
run=$1 bin=$2 sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
host() { "$run" "$bin/fxhost.exe" "$@"; }

# An odd width, so that BMP rows are padded.
convert "$sample" -resize 67x41! -strip "$work/rgb.png"
convert "$work/rgb.png" -colorspace gray "$work/grey.png"
convert "$work/rgb.png" -alpha set -channel A -fx 'i/w' +channel "$work/rgba.png"

# A BMP's rows as R, G, B from the top, read from the file's own fields.
bmp_rgb() {
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[:2] == b'BM' and struct.unpack('<I', d[2:6])[0] == len(d), 'file size'
at, size, w, h, planes, bits, comp = struct.unpack('<IIiiHHI', d[10:34])
assert (size, planes, bits, comp) == (40, 1, 24, 0), (size, planes, bits, comp)
stride = (w * 3 + 3) & ~3
rows = [d[at + y * stride:at + y * stride + w * 3] for y in range(abs(h))]
if h > 0:
    rows.reverse()
out = bytearray()
for r in rows:
    for x in range(w):
        out += bytes((r[3 * x + 2], r[3 * x + 1], r[3 * x]))
sys.stdout.buffer.write(out)
PY
}

for in in rgb grey rgba; do
  for bands in whole 7; do
    label="$in.png, $bands"
    for ext in png tif bmp; do
      if [ "$bands" = whole ]; then
        host "$work/$in.png" "$work/out.$ext" --quiet 2>"$work/err"
      else
        ENGRAVE_BAND_ROWS=7 host "$work/$in.png" "$work/out.$ext" --quiet 2>"$work/err"
      fi || { echo "$label -> $ext: $(cat "$work/err")"; fail=1; }
    done
    # The PNG's pixels as ImageMagick reads them: every channel the TIFF holds,
    # R, G, B the BMP holds.
    [ "$in" = rgba ] && what=rgba || what=rgb
    convert "$work/out.png" -depth 8 "$what:$work/want"
    convert "$work/out.tif" -depth 8 "$what:$work/tif"
    cmp -s "$work/want" "$work/tif" || { echo "$label: the TIFF's pixels are not the PNG's"; fail=1; }
    convert "$work/out.png" -alpha off -depth 8 "rgb:$work/want-rgb"
    convert "$work/out.bmp" -depth 8 "rgb:$work/bmp"
    cmp -s "$work/want-rgb" "$work/bmp" ||
      { echo "$label: the BMP's pixels as ImageMagick reads them are not the PNG's"; fail=1; }
    bmp_rgb "$work/out.bmp" >"$work/bmp-hand" 2>"$work/err" ||
      { echo "$label: the BMP read by hand: $(tail -1 "$work/err")"; fail=1; }
    cmp -s "$work/want-rgb" "$work/bmp-hand" ||
      { echo "$label: the BMP's rows are not the PNG's pixels"; fail=1; }
  done
done

[ $fail -eq 0 ] && echo "the writers, as other programs read them: all passed"
exit $fail
