#!/usr/bin/env bash
# Installs the native Engrave for the current user, building what is missing
# first (in build/native, or ENGRAVE_NATIVE_BUILD):
#   engrave:engrave  -> $XDG_DATA_HOME/gegl-0.4/plug-ins/engrave.so
#                       (XDG_DATA_HOME defaults to ~/.local/share)
#   plug-in-engrave  -> GIMP's plug-in folder: the first folder of plug-in-path
#                       in the gimprc of GIMP's settings folder that lies in
#                       your home, else plug-ins/ there; the settings folder is
#                       $GIMP2_DIRECTORY or $XDG_CONFIG_HOME/GIMP/2.10 (~/.config)
# --uninstall removes both again. --print tells the two folders only.
# Usage: scripts/install-native.sh [--uninstall | --print]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ENGRAVE_NATIVE_BUILD:-$root/build/native}
action=install
case ${1:-} in
  '') ;;
  --uninstall) action=uninstall ;;
  --print) action=print ;;
  *) echo "usage: install-native.sh [--uninstall | --print]" >&2; exit 2 ;;
esac

gegl_dir=${XDG_DATA_HOME:-$HOME/.local/share}/gegl-0.4/plug-ins
gimp_dir=${GIMP2_DIRECTORY:-${XDG_CONFIG_HOME:-$HOME/.config}/GIMP/2.10}
case $gimp_dir in /*) ;; *) gimp_dir=$HOME/$gimp_dir ;; esac   # GIMP reads a relative one so

# GIMP's plug-in folder: plug-in-path from its gimprc, ${gimp_dir} and ~ put in.
plugin_root=$gimp_dir/plug-ins
if [ -f "$gimp_dir/gimprc" ]; then
  path=$(sed -n 's/^(plug-in-path "\(.*\)")$/\1/p' "$gimp_dir/gimprc" | tail -1)
  IFS=: read -r -a folders <<<"$path"
  for f in "${folders[@]}"; do
    f=${f//\$\{gimp_dir\}/$gimp_dir}
    f=${f/#\~/$HOME}
    case $f in "$HOME"/*) plugin_root=$f; break ;; esac
  done
fi
plugin_dir=$plugin_root/engrave

case $action in
print)
  echo "GEGL operation: $gegl_dir/engrave.so"
  echo "GIMP plug-in:   $plugin_dir/engrave"
  exit 0 ;;
uninstall)
  rm -f "$gegl_dir/engrave.so"
  rm -rf "$plugin_dir"
  echo "removed $gegl_dir/engrave.so and $plugin_dir"
  exit 0 ;;
esac

if ! pkg-config --exists gegl-0.4 gimpui-2.0 2>/dev/null || ! command -v cmake >/dev/null; then
  bash "$root/scripts/setup.sh"
fi
cmake -S "$root/native" -B "$build" >/dev/null
cmake --build "$build" --target engrave-gegl engrave-gimp -j"$(nproc)" >/dev/null
mkdir -p "$gegl_dir" "$plugin_dir"
install -m 644 "$build/gegl-plug-ins/engrave.so" "$gegl_dir/engrave.so"
install -m 755 "$build/gimp-plug-ins/engrave/engrave" "$plugin_dir/engrave"
echo "installed engrave:engrave into $gegl_dir"
echo "installed plug-in-engrave (Filters > Light and Shadow > Engrave...) into $plugin_dir"
