#!/usr/bin/env bash
# The dialog driven by real input: GIMP opens a picture on the display and
# runs Filters > Light and Shadow > Engrave... interactively; xdotool clicks
# the upper-left button, types 20 into Depth and clicks OK; the saved result
# must equal ./engrave --direction upper-left --depth 20, and so must a run
# with the last values (Filters > Repeat) on the picture loaded again. Each step waits for
# the state the plug-in reports (the file ENGRAVE_GIMP_STATE names: where its
# controls lie and its values), never for a time. Runs on $DISPLAY, or on an
# Xvfb of its own when there is none. With SHOT, a picture of the dialog is
# written there.
# Usage: dialog.sh PLUG_IN ENGRAVE_ROOT WINDOWS_BUILD [SHOT]
set -euo pipefail
plugin=$1 root=$2 build=$3 shot=${4:-}
work=$(mktemp -d)
xvfb='' gimp=''
cleanup() {
  [ -n "$gimp" ] && kill "$gimp" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/gimp-home.sh" "$work" "$plugin"
export ENGRAVE_BUILD_DIR=$build ENGRAVE_GIMP_STATE=$work/state
cd "$work"
source "$root/native/tests/dialog-lib.sh"
own_display
convert "$root/samples/coffee.png" -resize 320x213! in.png


# gimp-quit with force: the image on the display has changed.
gimp -d -f -s -b '(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "in.png" "in.png")))
                        (drawable (car (gimp-image-get-active-drawable image))))
                   (gimp-display-new image)
                   (plug-in-engrave-relief RUN-INTERACTIVE image drawable 2 11)
                   (file-png-save2 RUN-NONINTERACTIVE image drawable "out.png" "out.png"
                                   0 9 0 0 0 0 0 0 1))' \
     -b '(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "in.png" "in.png")))
                (drawable (car (gimp-image-get-active-drawable image))))
           (plug-in-engrave-relief RUN-WITH-LAST-VALS image drawable 2 11)
           (file-png-save2 RUN-NONINTERACTIVE image drawable "again.png" "again.png"
                           0 9 0 0 0 0 0 0 1)
           (gimp-quit 1))' >gimp.log 2>&1 &
gimp=$!

wait_state "values 2 11"
window=$(focus_window '^Engrave$')
choose upper-left 20 0
if [ -n "$shot" ]; then
  import -window "$window" "$shot.png" && mv "$shot.png" "$shot"
fi
xdotool mousemove $(at ok) click 1
status=0
wait "$gimp" || status=$?
gimp=''
[ "$status" = 0 ] || { cat gimp.log >&2; echo "FAIL: GIMP ended with $status" >&2; exit 1; }

"$root/engrave" in.png want.png --direction upper-left --depth 20 --quiet
source "$root/native/tests/pictures.sh"
same_pixels out.png want.png rgb || { echo "FAIL: the dialog's result differs from ./engrave's" >&2; exit 1; }
same_pixels again.png want.png rgb || { echo "FAIL: the run with the last values differs" >&2; exit 1; }
echo "same: the dialog's upper-left, depth 20, the run with its values again and ./engrave's"
