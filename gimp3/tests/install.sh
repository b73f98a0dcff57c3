#!/usr/bin/env bash
# scripts/install-native.sh in the Debian 13 root for a new user of GIMP 3 (an
# account of their own, not root), from a plain copy of the tree (its files,
# no build): it builds there and
# installs the plug-in into ~/.config/GIMP/3.0/plug-ins/engrave/engrave and the
# operation into ~/.local/share/gegl-0.4/plug-ins, taking nothing of Wine or
# the cross compiler. GIMP 3 then finds plug-in-engrave-relief in Filters >
# Light and Shadow, runs it from there with ./engrave's bytes, gegl knows the
# operation, and --uninstall takes both away.
# Usage: install.sh ENGRAVE_ROOT ROOT_BUILD WINDOWS_BUILD
set -euo pipefail
source "$(dirname "$0")/root-lib.sh" "$1" "$2" "$3" install
rm -rf "$home"
mkdir -p checkout newhome
git -C "$tree" ls-files -z --cached --others --exclude-standard |
  (cd "$tree" && tar --null -T - -cf -) | tar -C checkout -xf -
convert "$tree/samples/coffee.png" -resize 200x133! rgb.png
fail() { echo "FAIL: $*" >&2; exit 1; }
# The new user: an account of the root's own, owning the copy and a new home.
timeout 60 bash "$tree/gimp3/tests/in-root.sh" sh -c \
  'id -u engrave-user >/dev/null 2>&1 || useradd -M -d /nonexistent engrave-user
   chown -R engrave-user . ' >/dev/null
# As the new user: their home and nothing else set.
as_user() {
  timeout 300 bash "$tree/gimp3/tests/in-root.sh" runuser -u engrave-user -- \
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work/newhome" "$@"
}

as_user bash checkout/scripts/install-native.sh >install.log 2>&1 ||
  { cat install.log >&2; fail "install-native.sh failed"; }
cat install.log
as_user bash checkout/scripts/install-native.sh --print >print.log
cat print.log
plugin=newhome/.config/GIMP/3.0/plug-ins/engrave/engrave
[ -x "$plugin" ] || fail "no plug-in in ~/.config/GIMP/3.0/plug-ins/engrave"
[ -f newhome/.local/share/gegl-0.4/plug-ins/engrave.so ] || fail "no operation in ~/.local/share"
grep -q "GIMP 3: *$work/$plugin\$" print.log || fail "--print does not name the GIMP 3 folder"
as_user sh -c '! dpkg -s wine wine32 g++-mingw-w64-i686 >/dev/null 2>&1' ||
  fail "Wine or the cross compiler came into the root"
as_user gegl --info engrave:engrave 2>/dev/null | grep -q '^name *engrave:engrave' ||
  fail "gegl does not know engrave:engrave"

cat >run.py <<'PY'
from gi.repository import Gimp
proc = Gimp.get_pdb().lookup_procedure('plug-in-engrave-relief')
open('proc.txt', 'w').write('menu %s\nblurb %s\n' % (' '.join(proc.get_menu_paths()), proc.get_blurb()))
PY
cat >run.scm <<'SCM'
(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "rgb.png")))
       (layer (vector-ref (car (gimp-image-get-layers image)) 0)))
  (plug-in-engrave-relief #:run-mode RUN-NONINTERACTIVE #:image image #:drawables (vector layer)
                          #:direction "lower-right" #:depth 17)
  (file-png-export #:run-mode RUN-NONINTERACTIVE #:image image #:file "g.png"))
SCM
for b in "python-fu-eval run.py" "plug-in-script-fu-eval run.scm"; do
  read -r interpreter file <<<"$b"
  as_user sh -c 'exec gimp-console-3.0 -i -d -f --batch-interpreter "$1" -b - --quit <"$2"' \
    gimp "$interpreter" "$file" >>gimp.log 2>&1 || { tail -30 gimp.log >&2; fail "GIMP's batch failed"; }
done
cat proc.txt
grep -qx 'menu <Image>/Filters/Light and Shadow' proc.txt || fail "not in Filters > Light and Shadow"
grep -q '^blurb .*relief' proc.txt || fail "the blurb does not tell it from Distorts > Engrave"
"$tree/engrave" rgb.png c.png --direction lower-right --depth 17 --quiet
same_pixels g.png c.png rgb || fail "the installed plug-in and ./engrave differ"
echo "same: the installed plug-in and ./engrave --direction lower-right --depth 17"

as_user bash checkout/scripts/install-native.sh --uninstall >/dev/null
[ ! -e newhome/.config/GIMP/3.0/plug-ins/engrave ] || fail "--uninstall left the plug-in"
[ ! -e newhome/.local/share/gegl-0.4/plug-ins/engrave.so ] || fail "--uninstall left the operation"
echo "removed again by --uninstall"
