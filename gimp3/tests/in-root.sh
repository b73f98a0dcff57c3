#!/usr/bin/env bash
# Runs a command in the Debian 13 root with the caller's home, XDG folders,
# GEGL settings and current folder (all under the tree, which the root sees
# at its own path): how a host-side test runs one of the root's programs.
# Usage: in-root.sh CMD...
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
vars=()
for v in HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME GEGL_THREADS GEGL_TILE_SIZE DISPLAY \
         ENGRAVE_GIMP_STATE; do
  [ -n "${!v:-}" ] && vars+=("$v=${!v}")
done
exec bash "$tree/scripts/trixie-root.sh" run env "${vars[@]}" \
  sh -c 'cd "$1" && shift && exec "$@"' in-root "$PWD" "$@"
