#!/usr/bin/env bash
# The manual page and the bash completion name every option of the host's
# option table, every command, and the values the completion offers.
# Args: options.cpp, the folder they were made in.
set -eu
table=$1 share=$(cd "$2" && pwd)
fail() { echo "manual: $*" >&2; exit 1; }
options=$(grep -o '^    {L"--[a-z-]*"' "$table" | grep -o -- '--[a-z-]*')
[ "$(echo "$options" | wc -l)" -ge 20 ] || fail "only $(echo "$options" | wc -l) options read from the table"
page=$(sed 's/\\-/-/g' "$share/engrave.1")
for o in $options; do
  grep -qF -- "$o" <<<"$page" || fail "$o is not in engrave.1"
  grep -qF -- "$o" "$share/engrave.txt" || fail "$o is not in engrave.txt"
  grep -qE -- "[' ]$o( |')" "$share/engrave.bash" || fail "$o is not in engrave.bash"
done
for c in list register unregister bench panel --demo --version; do
  grep -qF -- "$c" <<<"$page" || fail "$c is not in engrave.1"
  grep -qE -- "^        $c\)" "$share/engrave.bash" || fail "$c is not in engrave.bash"
done

# The completion as bash runs it, in an empty folder so that no file name is offered.
cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT
source "$share/engrave.bash"
complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _engrave; echo "${COMPREPLY[*]}"; }
cases=(
  "engrave x.png --direction upper|upper-left upper-right"
  "engrave x.png --direction = upper|upper-left upper-right"
  "engrave x.png --mode =|grey rgb cmyk"
  "engrave x.png --format ti|tif tiff"
  "engrave x.png --mode c|cmyk"
  "engrave bench --no|--noise"
  "engrave register --q|--quiet"
  "engrave pan|panel"
  "engrave panel --report-l|--report-latency"
)
for c in "${cases[@]}"; do
  read -ra words <<<"${c%%|*}"
  got=$(complete_words "${words[@]}")
  [ "$got" = "${c#*|}" ] || fail "${c%%|*}: offered '$got', expected '${c#*|}'"
done
echo "manual: $(echo "$options" | wc -l) options in the page and the completion"
