#!/usr/bin/env bash
# The resolution from IN to OUT for every pair of formats, as exiftool reads
# it: none stays none (a TIFF states 1/1 with no absolute unit, as baseline
# TIFF requires), a unit kept keeps its value exactly (a TIFF's rational to the
# bit), and a change of unit rounds; and every kind of TIFF OUT passes
# exiftool -validate. Args: wine-run.sh, bin folder, sample.
run=$1 bin=$2 sample=$3
. "$(dirname "$0")/testlib.sh"

convert "$sample" -resize 64x48 -strip "$work/plain.png"
image() { convert "$work/plain.png" "${@:2}" "$work/$1"; }
image none.png
image none.jpg
image none.tif
image none.bmp
image 300.png -units PixelsPerInch -density 300
image 300x150.png -units PixelsPerInch -density 300x150
image 5.456789.tif -units PixelsPerInch -density 5.456789
image 118cm.jpg -units PixelsPerCentimeter -density 118
image 72.jpg -units PixelsPerInch -density 72
image 300.bmp -units PixelsPerInch -density 300

# What exiftool says of OUT: X, Y and the unit (JPEG, TIFF), pixels a metre
# and the unit (PNG), pixels a metre (BMP); "-" for none.
tags() {
  local t
  t=$(exiftool -s -s -s -XResolution -YResolution -ResolutionUnit -PixelsPerUnitX -PixelsPerUnitY \
        -PixelUnits -PixelsPerMeterX -PixelsPerMeterY "$1" | tr '\n' ' ')
  echo "${t:--}"
}

# IN, OUT's type, what exiftool reads in OUT.
cases=(
  "none.png png -"  "none.png jpg 1 1 None "  "none.png tif 1 1 None "  "none.png bmp 0 0 "
  "none.jpg png -"  "none.jpg tif 1 1 None "  "none.tif png -"  "none.tif tif 1 1 None "
  "none.bmp png -"  "none.bmp tif 1 1 None "
  "300.png png 11811 11811 meters "  "300.png jpg 300 300 inches "
  "300.png tif 300 300 inches "  "300.png bmp 11811 11811 "
  "300x150.png jpg 300 150 inches "  "300x150.png tif 300 150 inches "
  "5.456789.tif tif 5.456789017 5.456789017 inches "  "5.456789.tif jpg 5 5 inches "
  "5.456789.tif png 215 215 meters "
  "118cm.jpg jpg 118 118 cm "  "118cm.jpg tif 118 118 cm "  "118cm.jpg png 11800 11800 meters "
  "72.jpg png 2835 2835 meters "  "72.jpg tif 72 72 inches "  "72.jpg bmp 2835 2835 "
  "300.bmp png 11811 11811 meters "  "300.bmp jpg 300 300 inches "
)
for row in "${cases[@]}"; do
  read -r in ext want <<<"$row"
  want=${row#"$in $ext "}
  rm -f "$work/out."*
  host "$work/$in" "$work/out.$ext" --quiet 2>"$work/err" ||
    { echo "$in -> $ext: $(cat "$work/err")"; fail=1; continue; }
  got=$(tags "$work/out.$ext")
  [ "$got" = "$want" ] || { echo "$in -> $ext: '$got', not '$want'"; fail=1; }
done

# A TIFF's rationals go over bit for bit.
rationals() {
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
e = '<' if data[:2] == b'II' else '>'
ifd = struct.unpack(e + 'I', data[4:8])[0]
for i in range(struct.unpack(e + 'H', data[ifd:ifd + 2])[0]):
    tag, kind, count, value = struct.unpack(e + 'HHII', data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
    if tag in (282, 283):
        print(tag, *struct.unpack(e + 'II', data[value:value + 8]))
EOF
}
host "$work/5.456789.tif" "$work/out.tif" --quiet
[ "$(rationals "$work/5.456789.tif")" = "$(rationals "$work/out.tif")" ] ||
  { echo "the TIFF's rationals: $(rationals "$work/out.tif"), not $(rationals "$work/5.456789.tif")"; fail=1; }

# Every kind of TIFF OUT, with and without a resolution in IN, is valid TIFF
# as exiftool judges it; CMYK's photometric interpretation (5) is beyond
# baseline TIFF, so that one warning is allowed for CMYK.
kind() { convert "$work/plain.png" "${@:2}" "$work/kind-$1"; }
kind grey.png -colorspace gray
kind grey-alpha.png -colorspace gray -alpha set -channel A -evaluate set 60% +channel
kind rgb.png
kind rgba.png -alpha set -channel A -evaluate set 60% +channel
kind cmyk.tif -colorspace cmyk
for in in grey.png grey-alpha.png rgb.png rgba.png cmyk.tif; do
  for density in none 300; do
    from=$work/kind-$in
    if [ "$density" != none ]; then
      from=$work/kind-300-$in
      convert "$work/kind-$in" -units PixelsPerInch -density 300 "$from"
    fi
    rm -f "$work/out.tif"
    host "$from" "$work/out.tif" --quiet 2>"$work/err" ||
      { echo "$in ($density) -> tif: $(cat "$work/err")"; fail=1; continue; }
    warnings=$(exiftool -validate -warning -a -s -s -s "$work/out.tif" | sed 1d)
    [ "$in" = cmyk.tif ] &&
      warnings=$(grep -v -x 'Invalid value for IFD0 tag 0x0106 PhotometricInterpretation' <<<"$warnings")
    [ -z "$warnings" ] || { echo "$in ($density) -> tif: exiftool -validate: $warnings"; fail=1; }
  done
done

[ $fail -eq 0 ] && echo "the resolution: all passed"
exit $fail
