#!/usr/bin/env bash
# plug-in-engrave-relief in GIMP 3's batch mode, through Python and through
# Script-Fu with named arguments, against ./engrave byte for byte: RGB, grey
# and RGBA PNGs, a rectangle selection against --rect, an ellipse (its bounds
# engraved, masked by it) and a one-row selection (unchanged). Then a 16-bit
# PNG gives what docs/native.md says, an 8-bit one made float gives ./engrave's
# bytes again, and several drawables or a layer group
# give the error. Pictures made by ImageMagick.
# Usage: batch.sh ENGRAVE_ROOT ROOT_BUILD WINDOWS_BUILD
set -euo pipefail
source "$(dirname "$0")/root-lib.sh" "$1" "$2" "$3" batch
pictures "$tree" 243x161 180x127 150x101
convert "$tree/samples/coffee.png" -resize 150x100! -depth 16 rgb16.png

# NAME IN RAW DIRECTION DEPTH [X Y W H]
cases=(
  "rgb rgb.png rgb upper-left 20"
  "rgb-lower-right rgb.png rgb lower-right 3"
  "grey grey.png gray left 8"
  "rgba rgba.png rgba upper-right 11"
  "rect rgb.png rgb upper-left 20 31 17 120 90"
  "rect-grey grey.png gray lower-left 16 0 40 180 33"
  "one-row rgb.png rgb up 25 20 50 100 1"
)
ellipse='30 20 150 100'

{
  python_prelude
  for c in "${cases[@]}"; do
    read -r name in raw direction depth x y w h <<<"$c"
    echo "image = load('$in'); layer = image.get_layers()[0]"
    [ -n "${h:-}" ] && echo "image.select_rectangle(Gimp.ChannelOps.REPLACE, $x, $y, $w, $h)"
    echo "assert engrave(image, [layer], '$direction', $depth)[0] == Gimp.PDBStatusType.SUCCESS"
    echo "export(image, 'py-$name.png'); image.delete()"
    unset x y w h
  done
  cat <<PY
Gimp.context_set_antialias(False)
image = load('rgb.png'); layer = image.get_layers()[0]
image.select_ellipse(Gimp.ChannelOps.REPLACE, ${ellipse// /, })
assert engrave(image, [layer], 'upper-left', 20)[0] == Gimp.PDBStatusType.SUCCESS
export(image, 'py-ellipse.png')
mask = image.get_selection().get_buffer()
open('mask.raw', 'wb').write(mask.get(mask.get_extent(), 1.0, 'Y u8', Gegl.AbyssPolicy.NONE))
extent = mask.get_extent()
open('mask.size', 'w').write('%d %d\n' % (extent.width, extent.height))
image.delete()

image = load('rgb16.png'); layer = image.get_layers()[0]
open('precision.txt', 'w').write(str(image.get_precision()) + '\n')
assert engrave(image, [layer], 'upper-left', 20)[0] == Gimp.PDBStatusType.SUCCESS
export(image, 'py-16.png', 'rgb16'); image.delete()

# Float: the 8-bit picture made 32-bit float goes back to the same 8 bits.
image = load('rgb.png'); layer = image.get_layers()[0]
image.convert_precision(Gimp.Precision.FLOAT_NON_LINEAR)
layer = image.get_layers()[0]
open('precision.txt', 'a').write(str(image.get_precision()) + '\n')
assert engrave(image, [layer], 'down', 9)[0] == Gimp.PDBStatusType.SUCCESS
export(image, 'py-float.png', 'rgb8'); image.delete()

# Several drawables, and a layer group: the error, and nothing changes.
out = open('errors.txt', 'w')
image = load('rgb.png'); layer = image.get_layers()[0]
copy = Gimp.Layer.new_from_drawable(layer, image); image.insert_layer(copy, None, 0)
status, message = engrave(image, [layer, copy], 'up', 5)
out.write('several %s %s\n' % (status.value_nick, message))
group = Gimp.GroupLayer.new(image, 'group'); image.insert_layer(group, None, 0)
status, message = engrave(image, [group], 'up', 5)
out.write('group %s %s\n' % (status.value_nick, message))
export(image, 'py-errors.png'); image.delete()
out.close()
open('py.done', 'w').write('done\n')
PY
} >batch.py
gimp_batch python-fu-eval batch.py

{
  for c in "${cases[@]}"; do
    read -r name in raw direction depth x y w h <<<"$c"
    sel=''
    [ -n "${h:-}" ] && sel="(gimp-image-select-rectangle image CHANNEL-OP-REPLACE $x $y $w $h)"
    cat <<SCM
(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "$in")))
       (layer (vector-ref (car (gimp-image-get-layers image)) 0)))
  $sel
  (plug-in-engrave-relief #:run-mode RUN-NONINTERACTIVE #:image image #:drawables (vector layer)
                          #:direction "$direction" #:depth $depth)
  (file-png-export #:run-mode RUN-NONINTERACTIVE #:image image #:file "sf-$name.png"
                   #:save-transparent TRUE)
  (gimp-image-delete image))
SCM
    unset x y w h
  done
  cat <<SCM
(gimp-context-set-antialias FALSE)
(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "rgb.png")))
       (layer (vector-ref (car (gimp-image-get-layers image)) 0)))
  (gimp-image-select-ellipse image CHANNEL-OP-REPLACE $ellipse)
  (plug-in-engrave-relief #:run-mode RUN-NONINTERACTIVE #:image image #:drawables (vector layer)
                          #:direction "upper-left" #:depth 20)
  (file-png-export #:run-mode RUN-NONINTERACTIVE #:image image #:file "sf-ellipse.png"
                   #:save-transparent TRUE)
  (gimp-image-delete image))
SCM
} >batch.scm
gimp_batch plug-in-script-fu-eval batch.scm
[ -f py.done ] || { tail -40 gimp.log >&2; echo "FAIL: the Python batch stopped" >&2; exit 1; }

failed=0
for c in "${cases[@]}"; do
  read -r name in raw direction depth x y w h <<<"$c"
  args=(--direction "$direction" --depth "$depth")
  [ -n "${h:-}" ] && args+=(--rect "$x,$y,$((x + w - 1)),$((y + h - 1))")
  "$tree/engrave" "$in" "c-$name.png" "${args[@]}" --quiet
  for way in py sf; do
    if [ ! -f "$way-$name.png" ]; then
      echo "FAIL $way $name: GIMP wrote nothing" >&2; failed=1
    elif same_pixels "$way-$name.png" "c-$name.png" "$raw"; then
      echo "same $way $name (${args[*]})"
    else
      echo "FAIL $way $name: plug-in-engrave-relief and ./engrave differ (${args[*]})" >&2
      failed=1
    fi
  done
  unset x y w h
done
# A one-row selection leaves the picture as it was.
for way in py sf; do
  same_pixels "$way-one-row.png" rgb.png rgb || { echo "FAIL $way one-row: the row changed" >&2; failed=1; }
done

# The ellipse: its selected pixels are the engraving of its bounds (--rect),
# the others the picture as it was.
read -r mw mh <mask.size
bounds=$(convert -size "${mw}x$mh" -depth 8 gray:mask.raw -format '%@' info:)   # WxH+X+Y
IFS='x+' read -r w h x y <<<"$bounds"
"$tree/engrave" rgb.png c-ellipse.png --direction upper-left --depth 20 \
  --rect "$x,$y,$((x + w - 1)),$((y + h - 1))" --quiet
for way in py sf; do
  if same_masked "$way-ellipse.png" c-ellipse.png rgb.png mask.raw; then
    echo "same $way ellipse (masked by the selection, bounds $bounds)"
  else
    echo "FAIL $way ellipse: the masked result differs" >&2
    failed=1
  fi
done

# 16 bits: read as 8 through babl (each sample rounded to the nearest of 256
# steps), engraved, written back as 16 (the step times 257). So the result is
# ./engrave's on the picture rounded to 8 bits, and every sample a whole step.
# The figures against ./engrave on the 16-bit file itself (high bytes) are printed.
grep -q U16 precision.txt || { echo "FAIL 16-bit: GIMP loaded $(cat precision.txt)" >&2; failed=1; }
convert rgb16.png -depth 16 -endian MSB rgb:rgb16.raw
python3 -c "
import sys
d = open('rgb16.raw', 'rb').read()
open('rounded.raw', 'wb').write(bytes((d[i] << 8 | d[i + 1]) * 2 // 257 + 1 >> 1 for i in range(0, len(d), 2)))"
convert -size 150x100 -depth 8 rgb:rounded.raw rounded.png
"$tree/engrave" rounded.png c-16-rounded.png --direction upper-left --depth 20 --quiet
"$tree/engrave" rgb16.png c-16.png --direction upper-left --depth 20 --quiet
convert py-16.png -depth 16 -endian MSB rgb:py-16.raw
convert c-16-rounded.png -depth 8 rgb:c-16-rounded.raw
convert c-16.png -depth 8 rgb:c-16.raw
if python3 - <<'PY'
import sys
got = open('py-16.raw', 'rb').read()
want, cli = open('c-16-rounded.raw', 'rb').read(), open('c-16.raw', 'rb').read()
samples = [got[i] << 8 | got[i + 1] for i in range(0, len(got), 2)]
steps = sum(1 for s in samples if s % 257 == 0)
same = sum(1 for s, w in zip(samples, want) if s == w * 257)
off = sum(1 for s, c in zip(samples, cli) if s // 257 != c)
far = sum(1 for s, c in zip(samples, cli) if abs(s // 257 - c) > 1)
print('16-bit: %d samples, %d whole steps, %d equal to ./engrave on the rounded picture; '
      'against ./engrave on the 16-bit file %d differ, %d of them by more than one step'
      % (len(samples), steps, same, off, far))
sys.exit(0 if len(samples) == len(want) and steps == same == len(samples) else 1)
PY
then
  echo "as documented: 16-bit"
else
  echo "FAIL 16-bit: not what docs/native.md says" >&2
  failed=1
fi

# Float: read as 8 bits and written back, an 8-bit picture comes out as
# ./engrave's bytes.
grep -q FLOAT precision.txt || { echo "FAIL float: GIMP made $(cat precision.txt)" >&2; failed=1; }
"$tree/engrave" rgb.png c-float.png --direction down --depth 9 --quiet
if same_pixels py-float.png c-float.png rgb; then
  echo "same py float (--direction down --depth 9)"
else
  echo "FAIL py float: plug-in-engrave-relief on a float image and ./engrave differ" >&2; failed=1
fi

# Several drawables or a group: GIMP's calling error, with the message.
cat errors.txt
grep -q '^several calling-error .*exactly one drawable' errors.txt &&
  grep -q '^group calling-error .*layer group' errors.txt ||
  { echo "FAIL errors: not the calling error and its message" >&2; failed=1; }
same_pixels py-errors.png rgb.png rgb || { echo "FAIL errors: the picture changed" >&2; failed=1; }
exit $failed
