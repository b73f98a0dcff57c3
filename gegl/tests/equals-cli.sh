#!/usr/bin/env bash
# engrave:engrave against ./engrave, pixel for pixel: RGB, grey and RGBA PNGs
# through gegl:png-save, CMYK TIFF through gegl:tiff-save, several directions
# and depths, the rectangle that x, y, width and height give against --rect,
# and one large picture in small odd tiles on seven threads.
# Pictures are made by ImageMagick; pixels compared as raw bytes.
# ENGRAVE_GEGL is the gegl command (default gegl; the GIMP 3 tests run the
# Debian 13 root's), ENGRAVE_TEST_TMP where the work folder goes.
# Usage: equals-cli.sh PLUGIN_DIR ENGRAVE_ROOT WINDOWS_BUILD
set -euo pipefail
plugins=$1 root=$2 build=$3
read -r -a gegl <<<"${ENGRAVE_GEGL:-gegl}"
[ -z "${ENGRAVE_TEST_TMP:-}" ] || mkdir -p "$ENGRAVE_TEST_TMP"
work=$(mktemp -d ${ENGRAVE_TEST_TMP:+-p "$ENGRAVE_TEST_TMP"})
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config \
  XDG_CACHE_HOME=$work/home/.cache
# GEGL finds the operation as a user's installed plug-in, beside its own.
mkdir -p "$XDG_DATA_HOME/gegl-0.4/plug-ins"
ln -s "$plugins/engrave.so" "$XDG_DATA_HOME/gegl-0.4/plug-ins/engrave.so"
export ENGRAVE_BUILD_DIR=$build
source "$root/native/tests/pictures.sh"
cd "$work"
pictures "$root" 257x171 190x133 203x150
convert "$root/samples/coffee.png" -resize 211x143! -colorspace CMYK -depth 8 -compress none cmyk.tif
convert "$root/samples/coffee.png" -resize 1500x1100! big.png

failed=0
# check NAME IN RAW-FORMAT OUT-EXT DIRECTION DEPTH [X Y WIDTH HEIGHT]
check() {
  local name=$1 in=$2 raw=$3 ext=$4 direction=$5 depth=$6
  local save=gegl:png-save rect=() cli=()
  [ "$ext" = tif ] && save=gegl:tiff-save
  if [ $# -gt 6 ]; then
    rect=(x="$7" y="$8" width="$9" height="${10}")
    cli=(--rect "$7,$8,$(($7 + $9 - 1)),$(($8 + ${10} - 1))")
  fi
  "${gegl[@]}" "$in" -- engrave:engrave direction="$direction" depth="$depth" "${rect[@]}" \
    $save path="g-$name.$ext" $([ "$ext" = png ] && echo bitdepth=8) 2>gegl.err ||
    { cat gegl.err >&2; echo "FAIL $name: gegl failed" >&2; failed=1; return; }
  "$root/engrave" "$in" "c-$name.$ext" --direction "$direction" --depth "$depth" "${cli[@]}" --quiet
  if same_pixels "g-$name.$ext" "c-$name.$ext" "$raw"; then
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
check rect rgb.png rgb png upper-left 20 31 17 120 90
check rect-grey grey.png gray png lower-left 16 0 40 190 33
check rect-one-row rgba.png rgba png up 25 20 50 100 1
GEGL_THREADS=7 GEGL_TILE_SIZE=67x45 check big-tiles big.png rgb png lower-left 17
exit $failed
