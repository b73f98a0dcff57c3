#!/usr/bin/env bash
# scripts/install-native.sh for a new user (a home of its own): the operation
# and the plug-in land where GEGL and GIMP look, both then answer (gegl --info,
# GIMP's PDB in batch mode), and --uninstall takes them away; then the same
# with GIMP2_DIRECTORY and with a gimprc naming another plug-in-path.
# Usage: install.sh ENGRAVE_ROOT NATIVE_BUILD
set -euo pipefail
root=$1
export ENGRAVE_NATIVE_BUILD=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
fresh() {
  rm -rf "$work/home"
  export HOME=$work/home
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME GIMP2_DIRECTORY
  mkdir -p "$HOME"
}
# GIMP answers whether plug-in-engrave-relief is ours: direction its 4th argument.
gimp_knows() {
  gimp -i -d -f -b '(let ((info (gimp-procedural-db-proc-arg "plug-in-engrave-relief" 3)))
                       (gimp-message (cadr info)))' -b '(gimp-quit 0)' 2>&1 | grep -q direction
}

fresh
bash "$root/scripts/install-native.sh" >/dev/null
[ -f "$HOME/.local/share/gegl-0.4/plug-ins/engrave.so" ] || fail "no GEGL operation in ~/.local/share"
[ -x "$HOME/.config/GIMP/2.10/plug-ins/engrave/engrave" ] || fail "no plug-in in ~/.config/GIMP/2.10"
gegl --info engrave:engrave 2>/dev/null | grep -q '^name *engrave:engrave' || fail "gegl does not know it"
gimp_knows || fail "GIMP does not know plug-in-engrave-relief"
bash "$root/scripts/install-native.sh" --uninstall >/dev/null
[ ! -e "$HOME/.local/share/gegl-0.4/plug-ins/engrave.so" ] || fail "--uninstall left the operation"
[ ! -e "$HOME/.config/GIMP/2.10/plug-ins/engrave" ] || fail "--uninstall left the plug-in"
echo "installed and removed in ~/.local/share and ~/.config"

fresh
export XDG_DATA_HOME=$work/home/data GIMP2_DIRECTORY=$work/home/gimp-settings
bash "$root/scripts/install-native.sh" >/dev/null
[ -f "$XDG_DATA_HOME/gegl-0.4/plug-ins/engrave.so" ] || fail "XDG_DATA_HOME not followed"
[ -x "$GIMP2_DIRECTORY/plug-ins/engrave/engrave" ] || fail "GIMP2_DIRECTORY not followed"
gimp_knows || fail "GIMP does not know plug-in-engrave-relief from GIMP2_DIRECTORY"
echo "installed into XDG_DATA_HOME and GIMP2_DIRECTORY"

fresh
mkdir -p "$HOME/.config/GIMP/2.10"
echo '(plug-in-path "${gimp_dir}/my-plug-ins:${gimp_plug_in_dir}/plug-ins")' \
  >"$HOME/.config/GIMP/2.10/gimprc"
bash "$root/scripts/install-native.sh" >/dev/null
[ -x "$HOME/.config/GIMP/2.10/my-plug-ins/engrave/engrave" ] || fail "gimprc's plug-in-path not followed"
gimp_knows || fail "GIMP does not know plug-in-engrave-relief from its plug-in-path"
echo "installed into the plug-in-path of GIMP's gimprc"
