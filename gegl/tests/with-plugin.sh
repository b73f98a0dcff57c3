#!/usr/bin/env bash
# Runs a command with a home of its own in which GEGL finds engrave:engrave as
# an installed user plug-in ($XDG_DATA_HOME/gegl-0.4/plug-ins), beside GEGL's own.
# Usage: with-plugin.sh PLUGIN_DIR COMMAND...
set -euo pipefail
plugins=$(cd "$1" && pwd)
shift
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
  XDG_CACHE_HOME=$home/.cache
mkdir -p "$XDG_DATA_HOME/gegl-0.4/plug-ins"
ln -s "$plugins/engrave.so" "$XDG_DATA_HOME/gegl-0.4/plug-ins/engrave.so"
"$@"
