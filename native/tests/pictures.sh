# Sourced by the native hosts' tests: pictures made by ImageMagick from the
# sample photograph, and a byte-for-byte comparison of two results.

# pictures ROOT RGB GREY RGBA: rgb.png, grey.png and rgba.png (alpha in waves)
# in the current folder, of the sizes given (WxH).
pictures() {
  local sample=$1/samples/coffee.png
  convert "$sample" -resize "$2!" rgb.png
  convert "$sample" -resize "$3!" -colorspace Gray -type Grayscale grey.png
  convert "$sample" -resize "$4!" \( +clone -fx 'abs(sin(i/9)*cos(j/7))' -colorspace Gray \) \
    -alpha off -compose CopyOpacity -composite -define png:color-type=6 rgba.png
}

# same_pixels A B RAW: whether A and B hold the same bytes as ImageMagick's raw
# RAW (rgb, rgba, gray, cmyk). GEGL and GIMP mark a PNG's gamma 2.2, which
# ImageMagick takes for linear RGB and would convert; the bytes are read as stored.
same_pixels() {
  local tag=()
  case $3 in rgb|rgba) tag=(-set colorspace sRGB) ;; esac
  convert "$1" "${tag[@]}" -depth 8 "$3:$1.raw" && convert "$2" "${tag[@]}" -depth 8 "$3:$2.raw" &&
    [ -s "$1.raw" ] && cmp -s "$1.raw" "$2.raw"
}

# same_masked GOT WANT OLD MASK: whether the RGB result GOT holds WANT's bytes
# where the grey MASK (8-bit raw, one byte a pixel) is 255 and OLD's where it
# is 0, with some pixels selected and some of them changed; a mask with other
# values fails. GOT, WANT and OLD are read as stored (see same_pixels).
same_masked() {
  local f
  for f in "$1" "$2" "$3"; do convert "$f" -set colorspace sRGB -depth 8 "rgb:$f.raw"; done
  python3 - "$1.raw" "$2.raw" "$3.raw" "$4" <<'PY'
import sys
got, want, old, mask = (open(n, 'rb').read() for n in sys.argv[1:5])
inside = sum(1 for m in mask if m == 255)
bad = [i for i, m in enumerate(mask) if got[3 * i:3 * i + 3] != (want if m == 255 else old)[3 * i:3 * i + 3]]
changed = sum(1 for i, m in enumerate(mask) if m == 255 and want[3 * i:3 * i + 3] != old[3 * i:3 * i + 3])
print('masked: %d pixels selected, %d of them engraved to other bytes, %d wrong' % (inside, changed, len(bad)))
sys.exit(1 if bad or not inside or not changed or set(mask) - {0, 255} else 0)
PY
}
