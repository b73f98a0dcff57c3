#!/usr/bin/env bash
# plug-in-engrave-relief in GIMP's batch mode against ./engrave, byte for byte: an RGB
# PNG whole, a grey PNG, an RGBA PNG, and a rectangle selection against --rect;
# a selection of one row comes back unchanged; an ellipse masks the engraving
# of its bounds. Pictures made by ImageMagick.
# Usage: batch-equals-cli.sh PLUG_IN ENGRAVE_ROOT WINDOWS_BUILD
set -euo pipefail
plugin=$1 root=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/gimp-home.sh" "$work" "$plugin"
export ENGRAVE_BUILD_DIR=$build
source "$root/native/tests/pictures.sh"
cd "$work"
pictures "$root" 243x161 180x127 150x101

# One Script-Fu step: load IN, select (x y w h, or nothing), engrave, save OUT.
step() {
  local in=$1 out=$2 direction=$3 depth=$4 select=${5:-}
  local sel=''
  [ -n "$select" ] && sel="(gimp-image-select-rectangle image CHANNEL-OP-REPLACE $select)"
  printf '(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s")))
                 (drawable (car (gimp-image-get-active-drawable image))))
            %s
            (plug-in-engrave-relief RUN-NONINTERACTIVE image drawable %d %d)
            ; colours of transparent pixels are kept (the last argument)
            (file-png-save2 RUN-NONINTERACTIVE image drawable "%s" "%s" 0 9 0 0 0 0 0 0 1)
            (gimp-image-delete image))' "$in" "$in" "$sel" "$direction" "$depth" "$out" "$out"
}

names=(upper-left up upper-right left right lower-left down lower-right)
cases=()
batch=()
add() {   # NAME IN RAW DIRECTION DEPTH [x y w h]
  local name=$1 in=$2 raw=$3 direction=$4 depth=$5
  shift 5
  cases+=("$name $in $raw $direction $depth $*")
  batch+=(-b "$(step "$in" "g-$name.png" "$direction" "$depth" "$*")")
}
add rgb rgb.png rgb 0 20
add rgb-lower-right rgb.png rgb 7 3
add grey grey.png gray 0 20
add grey-right grey.png gray 4 25
add rgba rgba.png rgba 2 11
add rect rgb.png rgb 0 20 31 17 120 90
add rect-grey grey.png gray 5 16 0 40 180 33
add one-row rgb.png rgb 1 25 20 50 100 1

# An ellipse, not antialiased: engraved within its bounds, then masked by it.
batch+=(-b '(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "rgb.png" "rgb.png")))
                   (drawable (car (gimp-image-get-active-drawable image))))
              (gimp-context-set-antialias FALSE)
              (gimp-image-select-ellipse image CHANNEL-OP-REPLACE 30 20 150 100)
              (plug-in-engrave-relief RUN-NONINTERACTIVE image drawable 0 20)
              (file-png-save2 RUN-NONINTERACTIVE image drawable "g-ellipse.png" "g-ellipse.png"
                              0 9 0 0 0 0 0 0 1)
              (gimp-edit-copy (car (gimp-image-get-selection image)))
              (let* ((mask (car (gimp-edit-paste-as-new-image))))
                (file-png-save2 RUN-NONINTERACTIVE mask (car (gimp-image-get-active-drawable mask))
                                "mask.png" "mask.png" 0 9 0 0 0 0 0 0 1)))')

gimp -i -d -f "${batch[@]}" -b '(gimp-quit 0)' >gimp.log 2>&1 ||
  { cat gimp.log >&2; echo "FAIL: GIMP's batch failed" >&2; exit 1; }

failed=0
for c in "${cases[@]}"; do
  read -r name in raw direction depth x y w h <<<"$c"
  args=(--direction "${names[$direction]}" --depth "$depth")
  [ -n "${h:-}" ] && args+=(--rect "$x,$y,$((x + w - 1)),$((y + h - 1))")
  "$root/engrave" "$in" "c-$name.png" "${args[@]}" --quiet
  [ -f "g-$name.png" ] || { cat gimp.log >&2; echo "FAIL $name: GIMP wrote nothing" >&2; failed=1; continue; }
  if same_pixels "g-$name.png" "c-$name.png" "$raw"; then
    echo "same $name (${args[*]})"
  else
    echo "FAIL $name: plug-in-engrave-relief and ./engrave differ (${args[*]})" >&2
    failed=1
  fi
  unset x y w h
done
# A one-row selection leaves the picture as it was.
same_pixels g-one-row.png rgb.png rgb || { echo "FAIL one-row: the row changed" >&2; failed=1; }
# The ellipse: its selected pixels are the engraving of its bounds (--rect),
# the others the picture as it was.
bounds=$(convert mask.png -format '%@' info:)     # WxH+X+Y of the selected pixels
IFS='x+' read -r w h x y <<<"$bounds"
"$root/engrave" rgb.png c-ellipse.png --direction upper-left --depth 20 \
  --rect "$x,$y,$((x + w - 1)),$((y + h - 1))" --quiet
convert mask.png -depth 8 gray:mask.raw
if same_masked g-ellipse.png c-ellipse.png rgb.png mask.raw; then
  echo "same ellipse (masked by the selection, bounds $bounds)"
else
  echo "FAIL ellipse: the masked result differs" >&2
  failed=1
fi
exit $failed
