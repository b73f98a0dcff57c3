#!/usr/bin/env bash
# Installs the native Engrave for the current user, for every GIMP found,
# building what is missing first (in build/native, or ENGRAVE_NATIVE_BUILD):
#   engrave:engrave  -> $XDG_DATA_HOME/gegl-0.4/plug-ins/engrave.so, once
#                       (XDG_DATA_HOME defaults to ~/.local/share)
#   GIMP 2.10        -> plug-in-engrave-relief in GIMP 2.10's plug-in folder: the
#                       first folder of plug-in-path in the gimprc of its settings
#                       folder that lies in your home, else plug-ins/ there; the
#                       settings folder is $GIMP2_DIRECTORY or $XDG_CONFIG_HOME/GIMP/2.10
#   GIMP 3           -> plug-in-engrave-relief in plug-ins/engrave/engrave of
#                       $GIMP3_DIRECTORY or $XDG_CONFIG_HOME/GIMP/3.0 (GIMP 3 runs
#                       a plug-in only from a folder of its own name)
# A GIMP is found by its program (gimp-2.10, gimp-3.0). What building needs is
# installed when missing: on Debian 12 by scripts/setup.sh, on Debian 13 only
# the compiler, CMake and GIMP's and GEGL's development packages.
# --uninstall removes all three again. --print tells the folders only.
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
config=${XDG_CONFIG_HOME:-$HOME/.config}
gegl_dir=${XDG_DATA_HOME:-$HOME/.local/share}/gegl-0.4/plug-ins

# GIMP 2.10's plug-in folder: plug-in-path from its gimprc, ${gimp_dir} and ~ put in.
gimp2_dir=${GIMP2_DIRECTORY:-$config/GIMP/2.10}
case $gimp2_dir in /*) ;; *) gimp2_dir=$HOME/$gimp2_dir ;; esac   # GIMP reads a relative one so
plugin_root=$gimp2_dir/plug-ins
if [ -f "$gimp2_dir/gimprc" ]; then
  path=$(sed -n 's/^(plug-in-path "\(.*\)")$/\1/p' "$gimp2_dir/gimprc" | tail -1)
  IFS=: read -r -a folders <<<"$path"
  for f in "${folders[@]}"; do
    f=${f//\$\{gimp_dir\}/$gimp2_dir}
    f=${f/#\~/$HOME}
    case $f in "$HOME"/*) plugin_root=$f; break ;; esac
  done
fi
gimp2_plugin=$plugin_root/engrave
gimp3_dir=${GIMP3_DIRECTORY:-$config/GIMP/3.0}
case $gimp3_dir in /*) ;; *) gimp3_dir=$HOME/$gimp3_dir ;; esac
gimp3_plugin=$gimp3_dir/plug-ins/engrave

has() { command -v "$1" >/dev/null; }
gimps=()
has gimp-2.10 && gimps+=(2)
{ has gimp-3.0 || has gimp-console-3.0; } && gimps+=(3)

case $action in
print)
  echo "GEGL operation:  $gegl_dir/engrave.so"
  echo "GIMP 2.10:       $gimp2_plugin/engrave$([[ " ${gimps[*]} " = *" 2 "* ]] || echo ' (no GIMP 2.10 found)')"
  echo "GIMP 3:          $gimp3_plugin/engrave$([[ " ${gimps[*]} " = *" 3 "* ]] || echo ' (no GIMP 3 found)')"
  exit 0 ;;
uninstall)
  rm -f "$gegl_dir/engrave.so"
  rm -rf "$gimp2_plugin" "$gimp3_plugin"
  echo "removed $gegl_dir/engrave.so, $gimp2_plugin and $gimp3_plugin"
  exit 0 ;;
esac

# What building needs, and which plug-ins.
modules=(gegl-0.4)
targets=(engrave-gegl)
for g in "${gimps[@]}"; do
  case $g in
    2) modules+=(gimpui-2.0); targets+=(engrave-gimp) ;;
    3) modules+=(gimpui-3.0); targets+=(engrave-gimp3) ;;
  esac
done
if ! has cmake || ! has c++ || ! has python3 || ! pkg-config --exists "${modules[@]}" 2>/dev/null; then
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  case $codename in
    bookworm) bash "$root/scripts/setup.sh" ;;
    trixie)
      # The native hosts' needs only: no Wine, no cross compiler.
      pkgs=(g++ cmake make pkg-config python3 libgegl-dev)
      [[ " ${gimps[*]} " = *" 3 "* ]] && pkgs+=(libgimp-3.0-dev)
      [ "$(id -u)" -eq 0 ] || { echo "install-native.sh: needs ${pkgs[*]}; run it as root once" >&2; exit 1; }
      apt-get update -qq
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${pkgs[@]}" >/dev/null ;;
    *)
      echo "install-native.sh: needs a C++ compiler, CMake, Python 3, pkg-config and the" \
           "development files of ${modules[*]}" >&2
      exit 1 ;;
  esac
fi
# A new build tree takes only the hosts and the core; one the tests made keeps its set-up.
image=()
[ -f "$build/CMakeCache.txt" ] || image=(-DENGRAVE_IMAGE=OFF)
cmake -S "$root/native" -B "$build" "${image[@]}" >/dev/null
cmake --build "$build" --target "${targets[@]}" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" >/dev/null
mkdir -p "$gegl_dir"
install -m 644 "$build/gegl-plug-ins/engrave.so" "$gegl_dir/engrave.so"
echo "installed engrave:engrave into $gegl_dir"
for g in "${gimps[@]}"; do
  case $g in
    2) mkdir -p "$gimp2_plugin"
       install -m 755 "$build/gimp-plug-ins/engrave/engrave" "$gimp2_plugin/engrave"
       echo "installed plug-in-engrave-relief for GIMP 2.10 into $gimp2_plugin" ;;
    3) mkdir -p "$gimp3_plugin"
       install -m 755 "$build/gimp3-plug-ins/engrave/engrave" "$gimp3_plugin/engrave"
       echo "installed plug-in-engrave-relief for GIMP 3 into $gimp3_plugin" ;;
  esac
done
[ ${#gimps[@]} -gt 0 ] || echo "no GIMP found (gimp-2.10, gimp-3.0): only the GEGL operation installed"
echo "In GIMP: Filters > Light and Shadow > Engrave..."
