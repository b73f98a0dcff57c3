#!/usr/bin/env bash
# What a small run costs before and after its work, interleaved in one run
# under the launcher's kept Wine server, the median of the rounds:
#   the 600x400 sample to PNG and a 64x48 PNG to PNG through ./engrave;
#   an empty Windows program that imports KERNEL32, USER32 and GDI32, and one
#   that imports KERNEL32 alone, each started by wine;
#   ./engrave --version, and an empty program that imports the modules that
#   fxhost.exe imports at its start (read from its import table), by wine;
#   the same two runs of fxhost.exe by wine without the launcher;
# then where the sample's run spends its time (the host's --timings). Given
# another checkout's launcher (OLD), its sample, --version and empty programs
# run in the same rounds, each under its own kept server, in a second column.
# The empty programs are built here from a few lines of C with the cross
# compiler. Figures only: nothing here passes or fails.
# Usage: scripts/bench-start.sh [rounds [OLD]]   (ENGRAVE=launcher to time
# another checkout's as the first; each build tree is its checkout's build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-11}
launchers=("${ENGRAVE:-$root/engrave}")
[ -z "${2:-}" ] || launchers+=("$2")
cc=i686-w64-mingw32-gcc objdump=i686-w64-mingw32-objdump dlltool=i686-w64-mingw32-dlltool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/scripts/benchlib.sh"
# Wine as the launcher starts it; each launcher's prefix is its build tree's.
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
builds=() prefixes=()
for launcher in "${launchers[@]}"; do
  builds+=("$(cd "$(dirname "$launcher")" && pwd)/build")
  prefixes+=("${builds[-1]}/engrave-prefix")
  "$launcher" --version >/dev/null   # builds what is missing and keeps the Wine server
done

# empty DIR NAME DLL...: DIR/NAME.exe, an empty program that imports each DLL,
# by one function of the DLL's that the host imports (or a plain one for the
# system's), and does nothing but end.
cat >"$work/empty.c" <<'EOF'
extern void (__stdcall *_imp__ExitProcess)(unsigned);
extern void *IMPORTS[];
void *volatile keep;
void __stdcall start(void) { keep = IMPORTS; _imp__ExitProcess(0); }
EOF
first_import() {
  awk -v dll="$1" '
    /DLL Name:/ { on = tolower($3) == tolower(dll); next }
    on && /^\t[0-9a-f]+\t/ { print $NF; exit }' "$headers"
}
empty() {
  local dir=$1 name=$2 dll fn fns=() libs=() i=0
  shift 2
  mkdir -p "$dir"
  for dll in "$@"; do
    case "${dll,,}" in
      kernel32.dll) fn=ExitProcess ;;
      user32.dll) fn=GetDesktopWindow ;;
      gdi32.dll) fn=GetStockObject ;;
      *) fn=$(first_import "$dll") ;;
    esac
    printf 'LIBRARY %s\nEXPORTS\n%s\n' "$dll" "$fn" >"$dir/$name-$i.def"
    "$dlltool" -d "$dir/$name-$i.def" -l "$dir/lib$name-$i.a"
    fns+=("$fn") libs+=("$dir/lib$name-$i.a")
    # A module of the build, not the system's, is found beside the program.
    [ ! -f "$build/bin/$dll" ] || cp "$build/bin/$dll" "$dir/"
    i=$((i + 1))
  done
  { printf 'extern void *_imp__%s;\n' "${fns[@]}"
    printf 'void *IMPORTS[] = {'; printf '&_imp__%s, ' "${fns[@]}"; echo '0};'
  } >"$dir/$name-imports.c"
  "$cc" -O2 -nostdlib -e _start@0 -o "$dir/$name.exe" "$work/empty.c" "$dir/$name-imports.c" \
    "${libs[@]}"
}
build=${builds[0]}
empty "$work" k32 KERNEL32.dll
empty "$work" kug KERNEL32.dll USER32.dll GDI32.dll
starts=()
for j in "${!launchers[@]}"; do
  build=${builds[$j]} headers=$work/headers-$j
  "$objdump" -p "$build/bin/fxhost.exe" >"$headers"
  mapfile -t at_start < <(sed -n 's/^\tDLL Name: //p' "$headers")
  starts+=("${at_start[*]}")
  empty "$work/$j" same "${at_start[@]}"
done

# The small image: ImageMagick's (/usr/bin/convert), else the sample again.
if [ -x /usr/bin/convert ]; then
  /usr/bin/convert "$root/samples/coffee.png" -resize 64x48 "$work/small.png"
else
  cp "$root/samples/coffee.png" "$work/small.png"
fi

exe=${builds[0]}/bin/fxhost.exe
for _ in $(seq "$rounds"); do
  for j in "${!launchers[@]}"; do
    engrave=${launchers[$j]}
    export WINEPREFIX=${prefixes[$j]}
    seconds "$engrave" "$root/samples/coffee.png" "$work/e.png" --quiet >>"$work/sample-$j"
    seconds wine "$work/kug.exe" >>"$work/kug-$j"
    seconds "$engrave" --version >>"$work/version-$j"
    seconds wine "$work/$j/same.exe" >>"$work/same-$j"
    seconds "$engrave" "$work/small.png" "$work/s.png" --quiet >>"$work/small-$j"
    seconds wine "$work/k32.exe" >>"$work/k32-$j"
    seconds wine "${builds[$j]}/bin/fxhost.exe" "$root/samples/coffee.png" "$work/h.png" --quiet \
      >>"$work/host-sample-$j"
    seconds wine "${builds[$j]}/bin/fxhost.exe" --version >>"$work/host-version-$j"
    "$engrave" "$root/samples/coffee.png" "$work/t.png" --quiet --timings 2>>"$work/timings-$j"
  done
done
m() { median <"$work/$1"; }
echo "median of $rounds rounds, interleaved; fxhost.exe imports at its start:"
for j in "${!launchers[@]}"; do echo "  ${launchers[$j]}: ${starts[$j]}"; done
row() {
  local j
  printf '%-62s' "$1"
  for j in "${!launchers[@]}"; do printf ' %8.3f' "$(m "$2-$j")"; done
  echo
}
printf '%-62s %8s %8s\n' "run, seconds" this "${2:+old}"
row "./engrave samples/coffee.png OUT.png (600x400)" sample
row "./engrave small.png OUT.png (64x48)" small
row "wine empty.exe importing KERNEL32, USER32, GDI32" kug
row "wine empty.exe importing KERNEL32" k32
row "./engrave --version" version
row "wine empty.exe importing fxhost.exe's start modules" same
row "wine fxhost.exe samples/coffee.png OUT.png (no launcher)" host-sample
row "wine fxhost.exe --version (no launcher)" host-version
for j in "${!launchers[@]}"; do
  awk -v s="$(m sample-$j)" -v k="$(m kug-$j)" -v v="$(m version-$j)" -v e="$(m same-$j)" \
      -v who="$([ "$j" = 0 ] && echo this || echo old)" 'BEGIN {
    printf "%s: the sample against the KERNEL32+USER32+GDI32 program %.2fx (target 1.3x or less);", who, s / k
    printf " --version over the program with the same imports %+.3f s (target 0.010 s or less)\n", v - e }'
  # The sample's run in parts: the launcher's share with Wine's own before
  # the process, the start up to the read, the read, what the plug-in's load
  # (beside the read) took longer ("wait"; a host before that counts the
  # load in its start), the effect and the write.
  printf '%s: ' "$([ "$j" = 0 ] && echo this || echo old)"
  for part in launcher start read wait effect write total; do
    sed -n "s/.*[ :]$part \([0-9.]*\) s.*/\1/p" "$work/timings-$j" >"$work/t-$part-$j"
    [ -s "$work/t-$part-$j" ] && printf '%s %.3f s  ' "$part" "$(m "t-$part-$j")"
  done
  echo "(--timings of the sample, medians)"
done
