#!/usr/bin/env bash
# With our plug-in installed, GIMP 2.10's own plug-in-engrave (Filters >
# Distorts > Engrave, GEGL's gegl:engrave) still answers: its arguments are
# GIMP's (height, limit), and its result is the same bytes as in a GIMP
# without ours, not ./engrave's; ours answers as plug-in-engrave-relief.
# Usage: own-engrave.sh PLUG_IN ENGRAVE_ROOT WINDOWS_BUILD
set -euo pipefail
plugin=$1 root=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ENGRAVE_BUILD_DIR=$build ENGRAVE_BUILD=no
source "$root/native/tests/pictures.sh"
cd "$work"
convert "$root/samples/coffee.png" -resize 180x120! rgb.png

# In GIMP with HOME: the names of plug-in-engrave's arguments and of ours,
# and plug-in-engrave run with height 6, limit on, into OUT.
own() {
  HOME=$1 XDG_CONFIG_HOME=$1/.config XDG_CACHE_HOME=$1/.cache \
  gimp -i -d -f -b "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"rgb.png\" \"rgb.png\")))
                          (drawable (car (gimp-image-get-active-drawable image))))
                     (gimp-message (string-append \"args:\"
                       (cadr (gimp-procedural-db-proc-arg \"plug-in-engrave\" 3)) \",\"
                       (cadr (gimp-procedural-db-proc-arg \"plug-in-engrave\" 4)) \";\"
                       (if (= 1 (car (gimp-procedural-db-proc-exists \"plug-in-engrave-relief\")))
                           \"relief\" \"no-relief\")))
                     (plug-in-engrave RUN-NONINTERACTIVE image drawable 6 TRUE)
                     (file-png-save2 RUN-NONINTERACTIVE image drawable \"$2\" \"$2\" 0 9 0 0 0 0 0 0 1))" \
       -b '(gimp-quit 0)' 2>&1 | tr -d '\r' | sed -n 's/.*args:\(.*\)$/\1/p'
}
mkdir -p ours/.config/GIMP/2.10/plug-ins/engrave plain
cp "$plugin" ours/.config/GIMP/2.10/plug-ins/engrave/engrave
with=$(own "$work/ours" with.png)
without=$(own "$work/plain" without.png)
echo "with ours: $with; without: $without"
failed=0
[ "$with" = "height,limit;relief" ] || { echo "FAIL: with ours, plug-in-engrave is not GIMP's ($with)" >&2; failed=1; }
[ "$without" = "height,limit;no-relief" ] || { echo "FAIL: GIMP's own plug-in-engrave is $without" >&2; failed=1; }
if [ -f with.png ] && [ -f without.png ] && same_pixels with.png without.png rgb; then
  echo "same: GIMP's own Engrave with ours installed and without"
else
  echo "FAIL: GIMP's own Engrave gives other bytes with ours installed" >&2; failed=1
fi
"$root/engrave" rgb.png ours.png --direction upper-left --depth 6 --quiet
same_pixels with.png ours.png rgb && { echo "FAIL: GIMP's Engrave gave ours" >&2; failed=1; }
same_pixels with.png rgb.png rgb && { echo "FAIL: GIMP's Engrave changed nothing" >&2; failed=1; }
exit $failed
