# Sourced by the GIMP tests: a home and a GIMP configuration of their own in
# WORK, with the plug-in installed as a user's plug-in.
# Usage: source gimp-home.sh WORK PLUG_IN
export HOME=$1/home XDG_CONFIG_HOME=$1/home/.config XDG_DATA_HOME=$1/home/.local/share \
  XDG_CACHE_HOME=$1/home/.cache
unset GIMP2_DIRECTORY
mkdir -p "$XDG_CONFIG_HOME/GIMP/2.10/plug-ins/engrave"
cp "$2" "$XDG_CONFIG_HOME/GIMP/2.10/plug-ins/engrave/engrave"
