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
