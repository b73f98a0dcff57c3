#!/usr/bin/env bash
# The editable filter: plug-in-engrave-relief with editable adds engrave:engrave
# to the layer's filters with direction up; its direction is then changed to
# lower-left through the filter's config, as GIMP's filter editor does. The
# exported image equals ./engrave --direction lower-left, the layer's own
# pixels stay as they were until the filter is merged, and merged they are the
# export's. Then the same within a rectangle selection, against --rect, with
# nothing outside the rectangle changed. Without the operation installed, an
# editable run fails with an execution error that says so.
# Usage: filter.sh ENGRAVE_ROOT ROOT_BUILD WINDOWS_BUILD
set -euo pipefail
source "$(dirname "$0")/root-lib.sh" "$1" "$2" "$3" filter
pictures "$tree" 231x157 180x127 150x101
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
