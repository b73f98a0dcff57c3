#!/usr/bin/env bash
# engrave:engrave in GIMP 3's Tools > GEGL Operation, by real input: GIMP 3
# in the Debian 13 root shows a picture; its action search ("/") starts the
# GEGL Operation tool; in the tool's list of operations xdotool goes to the
# last and the first, then down one at a time until engrave:engrave (failing
# at the last), and Return on the image commits it. A Python batch in the same GIMP tells which
# operation the tool previews on the layer each time it changes (the file
# ops), and at the end the layer's filter and the picture exported: the
# operation's defaults, so ./engrave's bytes with upper-right and depth 11.
# Every step waits for a state, never for a time. Runs on $DISPLAY, or an
# Xvfb of its own.
# Usage: gegl-tool.sh ENGRAVE_ROOT ROOT_BUILD WINDOWS_BUILD
set -euo pipefail
source "$(dirname "$0")/root-lib.sh" "$1" "$2" "$3" gegl-tool
ui_test

# The operations on the layer (the tool's preview among them) each time they
# change; once the test says the tool is closed, the layer's filter and the
# picture exported.
cat >tool.py <<'PY'
told = None
while not os.path.exists('closed'):
    # The tool swaps its preview filter while this looks: one gone between
    # the list and the question is asked about again next time.
    try:
        ops = ' '.join(f.get_operation_name() for f in layer.get_filters())
    except Exception:
        ops = told
    if ops != told:
        open('ops.new', 'w').write(ops + '\n')
        os.rename('ops.new', 'ops')
        told = ops
    time.sleep(0.05)
filters = layer.get_filters()
config = filters[0].get_config()
open('filter.txt', 'w').write('%s %s %d\n' % (' '.join(f.get_operation_name() for f in filters),
                                              config.get_property('direction'),
                                              config.get_property('depth')))
export(image, 'tool.png')
PY
gimp_shown tool.py
search_action '1 layer.* GIMP$' 'gegl operation' 'the GEGL Operation tool'
focus_window '^GEGL Operation$' >/dev/null
wait_for '[ "$(cat ops 2>/dev/null)" = gegl:nop ]' "the tool's empty preview"

# key KEY: presses KEY in the tool's list and waits until the preview's
# operation changes; prints the new one.
key() {
  local before
  before=$(cat ops)
  xdotool key "$1"
  wait_for '[ "$(cat ops)" != "$before" ]' "another operation after $1"
  cat ops
}
xdotool key Tab                          # the list is the dialog's first control
last=$(key End)
op=$(key Home)
seen=("$op")
while [ "$op" != engrave:engrave ] && [ "$op" != "$last" ]; do
  op=$(key Down)
  seen+=("$op")
done
echo "the GEGL Operation tool's list: ${#seen[@]} operations down to $op, of: ${seen[*]}"
[ "$op" = engrave:engrave ] || { echo "FAIL: no engrave:engrave in the GEGL Operation tool's list" >&2; exit 1; }
# Return on the image commits the tool, as its OK does.
focus_window '1 layer.* GIMP$' >/dev/null
xdotool key Return
wait_for "! xdotool search --onlyvisible --name '^GEGL Operation$' >/dev/null" "the tool's dialog closed"
touch closed
status=0
wait "$gimp" || status=$?
gimp=''
[ "$status" = 0 ] || { tail -40 gimp.log >&2; echo "FAIL: GIMP ended with $status" >&2; exit 1; }

cat filter.txt
failed=0
grep -qx 'engrave:engrave upper-right 11' filter.txt ||
  { echo "FAIL: the layer's filter is not engrave:engrave with its defaults" >&2; failed=1; }
"$tree/engrave" in.png want.png --quiet
if same_pixels tool.png want.png rgb; then
  echo "same: engrave:engrave from Tools > GEGL Operation and ./engrave"
else
  echo "FAIL: the GEGL Operation tool's result and ./engrave differ" >&2; failed=1
fi
exit $failed
