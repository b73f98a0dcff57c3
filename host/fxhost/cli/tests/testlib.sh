# testlib.sh: the start the shell tests share, sourced once a script has named
# its arguments ('run' and 'bin', wine-run.sh and the bin folder, for host):
#   work              a new folder, removed when the script ends
#   at_exit 'CMD'     CMD runs when the script ends, before the folder goes;
#                     the last one added runs first
#   fail              0 until a check fails
#   check CMD...      runs CMD; when it fails, says so and sets fail
#   host ARG...       fxhost.exe under Wine
#   wait_for_line RE FILE   until FILE has a line grep RE finds (a minute at
#                     most: false then)
#   temporaries DIR   the names in DIR of the host's temporary files' form, as
#                     host/fxhost/core/tempname.h makes them
set -u
work=$(mktemp -d)
fail=0
exit_steps=()
at_exit() { exit_steps=("$1" "${exit_steps[@]}"); }
run_exit_steps() {
  local step
  for step in "${exit_steps[@]}"; do eval "$step"; done
  rm -rf "$work"
}
trap run_exit_steps EXIT

check() { "$@" || { echo "FAILED: $*"; fail=1; }; }
host() { "$run" "$bin/fxhost.exe" "$@"; }

wait_for_line() {
  local i
  for ((i = 0; i < 1200; i++)); do
    grep -q -- "$1" "$2" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

tempname_h=$(dirname "${BASH_SOURCE[0]}")/../../core/tempname.h
temp_prefix=$(sed -n 's/^#define TEMP_NAME_PREFIX "\(.*\)"$/\1/p' "$tempname_h")
temp_suffix=$(sed -n 's/^#define TEMP_NAME_SUFFIX "\(.*\)"$/\1/p' "$tempname_h")
if [ -z "$temp_prefix" ] || [ -z "$temp_suffix" ]; then
  echo "FAILED: no temporary name's form in $tempname_h"
  exit 1
fi
temporaries() {
  local name
  for name in "$1/$temp_prefix"*"$temp_suffix"; do
    [ -e "$name" ] && echo "${name##*/}"
  done
  return 0
}
