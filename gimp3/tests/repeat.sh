#!/usr/bin/env bash
# GIMP 3's own Filters > Repeat and Re-Show, by real input: GIMP 3 in the
# Debian 13 root shows a picture; its action search ("/") opens Engrave as a
# user does, which puts it in GIMP's filter history; xdotool clicks the
# upper-left button, types 20 into Depth and clicks OK. Then Ctrl+F on the
# image window repeats it with those values, and Shift+Ctrl+F shows the
# dialog again with them, whose OK engraves a third time. A Python batch in
# the same GIMP exports the picture each time its pixels change. The results
# must equal ./engrave --direction upper-left --depth 20 applied once, twice
# and three times. Every step waits for a state (the plug-in's, a window, a
# file), never for a time. Runs on $DISPLAY, or an Xvfb of its own.
# Usage: repeat.sh ENGRAVE_ROOT ROOT_BUILD WINDOWS_BUILD
set -euo pipefail
source "$(dirname "$0")/root-lib.sh" "$1" "$2" "$3" repeat
ui_test
export ENGRAVE_GIMP_STATE=$work/state

# Three times, a wait for the picture's pixels to change and an export
# (NAME.png, written whole before NAME.done appears).
cat >repeat.py <<'PY'
def pixels():
    buffer = layer.get_buffer()
    return buffer.get(buffer.get_extent(), 1.0, "R'G'B'A u8", Gegl.AbyssPolicy.NONE)

last = pixels()
for name in ('ok', 'repeat', 'reshow'):
    while pixels() == last:
        time.sleep(0.05)
    last = pixels()
    export(image, name + '.png')
    open(name + '.done', 'w').close()
PY
gimp_shown repeat.py
image='1 layer.* GIMP$'
# The action search: Engrave's blurb, which only it has; Return runs the first found.
search_action "$image" 'brighter or stay' Engrave

wait_state "values upper-right 11"
focus_window '^Engrave$' >/dev/null
choose upper-left 20 upper-left
xdotool mousemove $(at ok) click 1
wait_for "[ -f ok.done ]" "a result in ok.png"

# Filters > Repeat "Engrave": no dialog, the last values.
focus_window "$image" >/dev/null
xdotool key ctrl+f
wait_for "[ -f repeat.done ]" "a result of Repeat in repeat.png"

# Filters > Re-Show "Engrave": the dialog with the last values; OK runs them.
rm -f state
focus_window "$image" >/dev/null
xdotool key shift+ctrl+f
wait_state "values upper-left 20"
xdotool mousemove $(at ok) click 1
wait_for "[ -f reshow.done ]" "a result of Re-Show in reshow.png"
status=0
wait "$gimp" || status=$?
gimp=''
[ "$status" = 0 ] || { tail -40 gimp.log >&2; echo "FAIL: GIMP ended with $status" >&2; exit 1; }

failed=0
previous=in.png
for f in ok repeat reshow; do
  "$tree/engrave" "$previous" "want-$f.png" --direction upper-left --depth 20 --quiet
  previous=want-$f.png
  if same_pixels "$f.png" "want-$f.png" rgb; then
    echo "same $f and ./engrave --direction upper-left --depth 20, applied as often"
  else
    echo "FAIL $f: GIMP's result differs from ./engrave's applied as often" >&2; failed=1
  fi
done
exit $failed
