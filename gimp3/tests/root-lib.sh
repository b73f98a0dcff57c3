# Sourced by the GIMP 3 tests, which run GIMP in the Debian 13 root and
# ./engrave on the host. Makes a work folder under build/trixie/work (the root
# sees the tree at its own path) with a home of its own, in which the plug-in
# and the operation built in the root are installed as a user's.
# Usage: source root-lib.sh ENGRAVE_ROOT ROOT_BUILD WINDOWS_BUILD NAME
tree=$1 rootbuild=$2
export ENGRAVE_BUILD_DIR=$3 ENGRAVE_BUILD=no
mkdir -p "$tree/build/trixie/work"
work=$(mktemp -d "$tree/build/trixie/work/$4.XXXXXX")
[ -n "${ENGRAVE_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home/.config/GIMP/3.0/plug-ins/engrave" "$home/.local/share/gegl-0.4/plug-ins"
cp "$rootbuild/gimp3-plug-ins/engrave/engrave" "$home/.config/GIMP/3.0/plug-ins/engrave/engrave"
cp "$rootbuild/gegl-plug-ins/engrave.so" "$home/.local/share/gegl-0.4/plug-ins/engrave.so"
# No welcome dialog on a first start.
echo '(show-welcome-dialog no)' >"$home/.config/GIMP/3.0/gimprc"
source "$tree/native/tests/pictures.sh"
cd "$work"

# "${in_root[@]}" CMD...: CMD in the root, in the work folder, with the test's
# home. Under a timeout here, a kill of the timeout reaches CMD (its group).
in_root=(env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
         XDG_CACHE_HOME="$home/.cache" bash "$tree/gimp3/tests/in-root.sh")

# gimp_batch INTERPRETER FILE: GIMP 3's console runs FILE in batch mode and
# quits, within five minutes; its output goes to gimp.log.
gimp_batch() {
  timeout 300 "${in_root[@]}" sh -c \
    'exec gimp-console-3.0 -i -d -f --batch-interpreter "$1" -b - --quit <"$2"' \
    gimp-batch "$1" "$2" >>gimp.log 2>&1 ||
    { tail -40 gimp.log >&2; echo "FAIL: GIMP's batch ($1) failed" >&2; exit 1; }
}

# The Python batch's helpers: engrave() sets each argument, checks that the
# config took it (a bad value only warns and keeps the old one) and runs the
# procedure; export() writes a PNG keeping the colours of transparent pixels.
python_prelude() {
  cat <<'PY'
from gi.repository import Gimp, Gio, Gegl
pdb = Gimp.get_pdb()

def engrave(image, drawables, direction, depth, editable=False):
    proc = pdb.lookup_procedure('plug-in-engrave-relief')
    cfg = proc.create_config()
    cfg.set_property('run-mode', Gimp.RunMode.NONINTERACTIVE)
    cfg.set_property('image', image)
    cfg.set_core_object_array('drawables', drawables)
    cfg.set_property('direction', direction)
    cfg.set_property('depth', depth)
    cfg.set_property('editable', editable)
    got = (cfg.get_property('direction'), cfg.get_property('depth'), cfg.get_property('editable'))
    assert got == (direction, depth, editable), got
    result = proc.run(cfg)
    return result.index(0), (result.index(1) if result.length() > 1 else '')

def export(image, path, fmt='auto'):
    proc = pdb.lookup_procedure('file-png-export')
    cfg = proc.create_config()
    cfg.set_property('run-mode', Gimp.RunMode.NONINTERACTIVE)
    cfg.set_property('image', image)
    cfg.set_property('file', Gio.File.new_for_path(path))
    cfg.set_property('save-transparent', True)
    cfg.set_property('format', fmt)
    assert cfg.get_property('format') == fmt
    status = proc.run(cfg).index(0)
    assert status == Gimp.PDBStatusType.SUCCESS, status

def load(path):
    return Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, Gio.File.new_for_path(path))
PY
}

# gimp_shown FILE: GIMP 3 with its interface runs the Python batch FILE in
# the background (pid in $gimp, output in gimp.log) and quits when it ends,
# within five minutes. Before FILE, the prelude's helpers, and in.png loaded
# and shown as `image`, `layer` its layer; waits until it is shown.
gimp_shown() {
  {
    python_prelude
    cat <<'PY'
import os, time
image = load('in.png')
Gimp.Display.new(image)
Gimp.displays_flush()
layer = image.get_layers()[0]
open('shown', 'w').close()
PY
    cat "$1"
  } >"$1.all"
  timeout 300 "${in_root[@]}" sh -c \
    'exec gimp-3.0 -d -f -s --batch-interpreter python-fu-eval -b - --quit <"$1"' \
    gimp-shown "$1.all" >gimp.log 2>&1 &
  gimp=$!
  wait_for "[ -f shown ]" "the picture shown"
}

# The set-up of a test that drives GIMP's windows: an X display of its own, a
# cleanup that ends GIMP ($gimp) and the display ($xvfb), the picture in.png.
ui_test() {
  xvfb='' gimp=''
  trap ui_cleanup EXIT
  source "$tree/native/tests/dialog-lib.sh"
  own_display
  convert "$tree/samples/coffee.png" -resize 320x213! in.png
}
ui_cleanup() {
  [ -n "$gimp" ] && kill "$gimp" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  [ -n "${ENGRAVE_KEEP:-}" ] || rm -rf "$work"
}
