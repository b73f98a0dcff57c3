#!/usr/bin/env bash
# The editable filter: plug-in-engrave-relief with editable adds engrave:engrave
# to the layer's filters with direction up; its direction is then changed to
# lower-left through the filter's config, as GIMP's filter editor does. The
# exported image equals ./engrave --direction lower-left, the layer's own
# pixels stay as they were until the filter is merged, and merged they are the
# export's. Then the same within a rectangle selection, against --rect, with
# nothing outside the rectangle changed. On a 16-bit and a float layer,
# exported at 16 bits, with a rectangle selection and with the rectangle set
# in the filter's config alone (no selection to mask the rest), the pixels
# outside the rectangle are the layer's own to the last bit and the whole
# equals the merged plug-in's. Without the operation installed, an editable
# run fails with an execution error that says so.
# Usage: filter.sh ENGRAVE_ROOT ROOT_BUILD WINDOWS_BUILD
set -euo pipefail
source "$(dirname "$0")/root-lib.sh" "$1" "$2" "$3" filter
pictures "$tree" 231x157 180x127 150x101
# sRGB: GIMP gives a PNG with gAMA and cHRM a profile of its own, through
# which its merge under a selection moves 16-bit samples by a few units.
convert "$tree/samples/coffee.png" -resize 150x100! -depth 16 \
  -define png:exclude-chunks=gAMA,cHRM,sRGB rgb16.png
{
  python_prelude
  cat <<'PY'
def pixels(layer):
    buffer = layer.get_buffer()
    return buffer.get(buffer.get_extent(), 1.0, "R'G'B'A float", Gegl.AbyssPolicy.NONE)

out = open('filter.txt', 'w')
for name, select, depth in (('whole', None, 20), ('rect', (31, 17, 120, 90), 14)):
    image = load('rgb.png'); layer = image.get_layers()[0]
    if select:
        image.select_rectangle(Gimp.ChannelOps.REPLACE, *select)
    before = pixels(layer)
    status = engrave(image, [layer], 'up', depth, editable=True)[0]
    assert status == Gimp.PDBStatusType.SUCCESS, status
    filters = layer.get_filters()
    out.write('%s filters %s\n' % (name, ' '.join(f.get_operation_name() for f in filters)))
    config = filters[0].get_config()
    out.write('%s added %s %d\n' % (name, config.get_property('direction'), config.get_property('depth')))
    config.set_property('direction', 'lower-left')
    filters[0].update()
    out.write('%s changed %s\n' % (name, layer.get_filters()[0].get_config().get_property('direction')))
    out.write('%s layer-unchanged %s\n' % (name, pixels(layer) == before))
    export(image, 'g-%s.png' % name)
    layer.merge_filters()
    out.write('%s merged-filters %d\n' % (name, len(layer.get_filters())))
    out.write('%s layer-changed %s\n' % (name, pixels(layer) != before))
    export(image, 'g-%s-merged.png' % name)
    image.delete()

# 16 bits and float, at 16 bits: the source; the filter and the plug-in
# merged within a selection; the filter with the rectangle set in its config.
for name, precision in (('u16', None), ('float', Gimp.Precision.FLOAT_NON_LINEAR)):
    for way in ('source', 'filter', 'merged', 'config'):
        image = load('rgb16.png')
        if precision:
            image.convert_precision(precision)
        out.write('%s precision %s\n' % (name, image.get_precision().value_nick))
        layer = image.get_layers()[0]
        if way in ('filter', 'merged'):
            image.select_rectangle(Gimp.ChannelOps.REPLACE, 21, 13, 100, 70)
        if way != 'source':
            status = engrave(image, [layer], 'upper-left', 20, editable=way != 'merged')[0]
            assert status == Gimp.PDBStatusType.SUCCESS, status
        if way == 'config':
            config = layer.get_filters()[0].get_config()
            for key, value in (('x', 21), ('y', 13), ('width', 100), ('height', 70)):
                config.set_property(key, value)
            layer.get_filters()[0].update()
        export(image, 'g16-%s-%s.png' % (name, way), 'rgb16')
        image.delete()
out.close()
PY
} >filter.py
gimp_batch python-fu-eval filter.py
[ -f filter.txt ] || { tail -40 gimp.log >&2; echo "FAIL: the Python batch stopped" >&2; exit 1; }
cat filter.txt

failed=0
for want in 'whole filters engrave:engrave' 'whole added up 20' 'whole changed lower-left' \
            'whole layer-unchanged True' 'whole merged-filters 0' 'whole layer-changed True' \
            'rect filters engrave:engrave' 'rect added up 14' 'rect changed lower-left' \
            'rect layer-unchanged True' 'rect merged-filters 0' 'rect layer-changed True'; do
  grep -qx "$want" filter.txt || { echo "FAIL: not '$want'" >&2; failed=1; }
done
"$tree/engrave" rgb.png c-whole.png --direction lower-left --depth 20 --quiet
"$tree/engrave" rgb.png c-rect.png --direction lower-left --depth 14 --rect 31,17,150,106 --quiet
for name in whole rect; do
  for f in "g-$name" "g-$name-merged"; do
    if same_pixels "$f.png" "c-$name.png" rgb; then
      echo "same $f and ./engrave"
    else
      echo "FAIL $f: the filter's result and ./engrave differ" >&2
      failed=1
    fi
  done
done

# 16 bits and float: outside the rectangle (21,13 100x70) the filter's
# samples are the source's, inside they are the merged plug-in's (8-bit steps).
for name in u16 float; do
  for way in source filter merged config; do
    convert "g16-$name-$way.png" -depth 16 -endian MSB "rgb:g16-$name-$way.raw"
  done
  for way in filter config; do
    if python3 - "$name" "$way" <<'PY'
import sys
name, way = sys.argv[1:3]
source, filt, merged = (open('g16-%s-%s.raw' % (name, w), 'rb').read()
                        for w in ('source', way, 'merged'))
def samples(d):
    return [d[i] << 8 | d[i + 1] for i in range(0, len(d), 2)]
source, filt, merged = samples(source), samples(filt), samples(merged)
inside = [(i // 3 % 150 - 21) in range(100) and (i // 3 // 150 - 13) in range(70)
          for i in range(len(source))]
outside_off = sum(1 for s, f, n in zip(source, filt, inside) if not n and s != f)
merged_off = sum(1 for f, m in zip(filt, merged) if f != m)
changed = sum(1 for s, f, n in zip(source, filt, inside) if n and s != f)
print('%s %s: %d samples, %d outside the rectangle differ from the source, %d differ from '
      'the merged plug-in, %d inside changed'
      % (name, way, len(source), outside_off, merged_off, changed))
sys.exit(0 if len(source) == 45000 and outside_off == merged_off == 0 and changed else 1)
PY
    then
      echo "same $name $way: the filter keeps the outside and equals the merged plug-in"
    else
      echo "FAIL $name $way: the filter changed pixels outside the rectangle or differs from merged" >&2
      failed=1
    fi
  done
done
grep -qx 'u16 precision u16-non-linear' filter.txt && grep -qx 'float precision float-non-linear' filter.txt ||
  { echo "FAIL: not a 16-bit and a float image" >&2; failed=1; }

# No engrave:engrave in GEGL's path: the error, and the layer as it was.
rm "$home/.local/share/gegl-0.4/plug-ins/engrave.so"
{
  python_prelude
  cat <<'PY'
image = load('rgb.png'); layer = image.get_layers()[0]
status, message = engrave(image, [layer], 'up', 5, editable=True)
open('missing.txt', 'w').write('%s %d %s\n' % (status.value_nick, len(layer.get_filters()), message))
export(image, 'g-missing.png')
PY
} >missing.py
gimp_batch python-fu-eval missing.py
cat missing.txt
grep -q '^execution-error 0 .*no engrave:engrave' missing.txt && same_pixels g-missing.png rgb.png rgb ||
  { echo "FAIL: without the operation, not the error and the layer as it was" >&2; failed=1; }
exit $failed
