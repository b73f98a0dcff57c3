#!/usr/bin/env bash
# The GIMP 3 dialog driven by real input: GIMP 3 in the Debian 13 root opens a
# picture on the display and runs plug-in-engrave-relief interactively;
# xdotool clicks the upper-left picture button, types 20 into Depth and clicks
# OK. The result must equal ./engrave --direction upper-left --depth 20. Then
# the dialog shown again by a second interactive call comes up with those
# values and OK gives the same, and so does a run with the last values
# (RUN-WITH-LAST-VALS; repeat.sh drives GIMP's own Repeat and Re-Show). Each
# step waits for the state the plug-in reports (the file ENGRAVE_GIMP_STATE
# names: where its controls lie and its values), never for a time. Runs on
# $DISPLAY, or on an Xvfb of its own when there is none. With SHOT, a picture
# of the dialog is written there.
# Usage: dialog.sh ENGRAVE_ROOT ROOT_BUILD WINDOWS_BUILD [SHOT]
set -euo pipefail
shot=${4:-}
source "$(dirname "$0")/root-lib.sh" "$1" "$2" "$3" dialog
ui_test
export ENGRAVE_GIMP_STATE=$work/state

# run MODE OUT: load in.png, engrave it in MODE, export OUT.
run() {
  cat <<SCM
(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "in.png")))
       (layer (vector-ref (car (gimp-image-get-layers image)) 0)))
  ${3:-}
  (plug-in-engrave-relief #:run-mode $1 #:image image #:drawables (vector layer))
  (file-png-export #:run-mode RUN-NONINTERACTIVE #:image image #:file "$2"))
SCM
}
timeout 300 "${in_root[@]}" gimp-3.0 -d -f -s --batch-interpreter plug-in-script-fu-eval \
  -b "$(run RUN-INTERACTIVE out.png '(gimp-display-new image)')" \
  -b "$(run RUN-INTERACTIVE reshow.png)" \
  -b "$(run RUN-WITH-LAST-VALS again.png)" -b '(gimp-quit TRUE)' >gimp.log 2>&1 &
gimp=$!

# The first run has the defaults.
wait_state "values upper-right 11"
window=$(focus_window '^Engrave$')
choose upper-left 20 upper-left
if [ -n "$shot" ]; then
  import -window "$window" "$shot.png" && mv "$shot.png" "$shot"
fi
xdotool mousemove $(at ok) click 1
wait_for "[ -s out.png ]" "a result in out.png"
# Shown again, the dialog has the last values; OK runs them.
rm -f state
wait_state "values upper-left 20"
xdotool mousemove $(at ok) click 1
status=0
wait "$gimp" || status=$?
gimp=''
[ "$status" = 0 ] || { tail -40 gimp.log >&2; echo "FAIL: GIMP ended with $status" >&2; exit 1; }

"$tree/engrave" in.png want.png --direction upper-left --depth 20 --quiet
failed=0
for f in out reshow again; do
  if [ ! -f "$f.png" ]; then
    echo "FAIL $f: GIMP wrote nothing" >&2; failed=1
  elif same_pixels "$f.png" want.png rgb; then
    echo "same $f and ./engrave --direction upper-left --depth 20"
  else
    echo "FAIL $f: the dialog's result differs from ./engrave's" >&2; failed=1
  fi
done
exit $failed
