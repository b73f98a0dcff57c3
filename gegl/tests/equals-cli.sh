#!/usr/bin/env bash
# engrave:engrave against ./engrave, pixel for pixel: RGB, grey and RGBA PNGs
# through gegl:png-save, CMYK TIFF through gegl:tiff-save, several directions
# and depths, and one large picture in small odd tiles on seven threads.
# Pictures are made by ImageMagick; pixels compared as raw bytes.
# Usage: equals-cli.sh PLUGIN_DIR ENGRAVE_ROOT WINDOWS_BUILD
set -euo pipefail
plugins=$1 root=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config \
  XDG_CACHE_HOME=$work/home/.cache
# GEGL finds the operation as a user's installed plug-in, beside its own.
mkdir -p "$XDG_DATA_HOME/gegl-0.4/plug-ins"
ln -s "$plugins/engrave.so" "$XDG_DATA_HOME/gegl-0.4/plug-ins/engrave.so"
export ENGRAVE_BUILD_DIR=$build
cd "$work"
sample=$root/samples/coffee.png
convert "$sample" -resize 257x171! rgb.png
convert "$sample" -resize 190x133! -colorspace Gray -type Grayscale grey.png
convert "$sample" -resize 203x150! \( +clone -fx 'abs(sin(i/9)*cos(j/7))' -colorspace Gray \) \
  -alpha off -compose CopyOpacity -composite -define png:color-type=6 rgba.png
convert "$sample" -resize 211x143! -colorspace CMYK -depth 8 -compress none cmyk.tif
convert "$sample" -resize 1500x1100! big.png

failed=0
# check NAME IN RAW-FORMAT OUT-EXT DIRECTION DEPTH [SAVE-OP...]
check() {
  local name=$1 in=$2 raw=$3 ext=$4 direction=$5 depth=$6
  local save=gegl:png-save
  [ "$ext" = tif ] && save=gegl:tiff-save
  gegl "$in" -- engrave:engrave direction="$direction" depth="$depth" \
    $save path="g-$name.$ext" $([ "$ext" = png ] && echo bitdepth=8) 2>gegl.err ||
    { cat gegl.err >&2; echo "FAIL $name: gegl failed" >&2; failed=1; return; }
  "$root/engrave" "$in" "c-$name.$ext" --direction "$direction" --depth "$depth" --quiet
  # gegl:png-save marks its PNG gamma 2.2, which ImageMagick takes for linear
  # RGB and would convert; the bytes are read as they are stored.
  local tag=()
  case $raw in rgb|rgba) tag=(-set colorspace sRGB) ;; esac
  convert "g-$name.$ext" "${tag[@]}" -depth 8 "$raw:g-$name.raw"
  convert "c-$name.$ext" "${tag[@]}" -depth 8 "$raw:c-$name.raw"
  if cmp -s "g-$name.raw" "c-$name.raw" && [ -s "c-$name.raw" ]; then
    echo "same $name ($raw, $direction, depth $depth)"
  else
    echo "FAIL $name: engrave:engrave and ./engrave differ ($raw, $direction, depth $depth)" >&2
    failed=1
  fi
}

check rgb rgb.png rgb png upper-left 20
check rgb-lr rgb.png rgb png lower-right 1
check rgb-up rgb.png rgb png up 25
check grey grey.png gray png upper-left 20
check grey-left grey.png gray png left 8
check rgba rgba.png rgba png upper-left 20
check rgba-down rgba.png rgba png down 14
check cmyk cmyk.tif cmyk tif upper-left 20
check cmyk-right cmyk.tif cmyk tif right 11
GEGL_THREADS=7 GEGL_TILE_SIZE=67x45 check big-tiles big.png rgb png lower-left 17
exit $failed
