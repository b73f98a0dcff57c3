#!/usr/bin/env bash
# What a small run costs before and after its work, interleaved in one run
# under the launcher's kept Wine server, the median of the rounds:
#   the 600x400 sample to PNG and a 64x48 PNG to PNG through ./engrave;
#   an empty Windows program that imports KERNEL32, USER32 and GDI32, and one
#   that imports KERNEL32 alone, each started by wine;
#   ./engrave --version, and an empty program that imports the modules that
#   fxhost.exe imports at its start (read from its import table), by wine;
#   the same two runs of fxhost.exe by wine without the launcher;
# then where the sample's run spends its time (the host's --timings).
# The empty programs are built here from a few lines of C with the cross
# compiler. Figures only: nothing here passes or fails.
# Usage: scripts/bench-start.sh [rounds]   (ENGRAVE=launcher to time another
# checkout's; its build tree is ENGRAVE_BUILD_DIR or the checkout's build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-11}
engrave=${ENGRAVE:-$root/engrave}
build=${ENGRAVE_BUILD_DIR:-$(cd "$(dirname "$engrave")" && pwd)/build}
cc=i686-w64-mingw32-gcc objdump=i686-w64-mingw32-objdump dlltool=i686-w64-mingw32-dlltool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/scripts/benchlib.sh"

"$engrave" --version >/dev/null   # builds what is missing and keeps the Wine server
exe=$build/bin/fxhost.exe
# Wine as the launcher starts it, in the launcher's prefix.
export WINEPREFIX=${ENGRAVE_WINEPREFIX:-$build/engrave-prefix} WINEARCH=win32 WINEDEBUG=-all \
  WINEDLLOVERRIDES=mscoree,mshtml=

# empty NAME DLL...: an empty program that imports each DLL, by one function
# of the DLL's that fxhost.exe imports (or a plain one for the system's), and
# does nothing but end.
cat >"$work/empty.c" <<'EOF'
extern void (__stdcall *_imp__ExitProcess)(unsigned);
extern void *IMPORTS[];
void *volatile keep;
void __stdcall start(void) { keep = IMPORTS; _imp__ExitProcess(0); }
EOF
"$objdump" -p "$exe" >"$work/fxhost-headers"
first_import() {
  awk -v dll="$1" '
    /DLL Name:/ { on = tolower($3) == tolower(dll); next }
    on && /^\t[0-9a-f]+\t/ { print $NF; exit }' "$work/fxhost-headers"
}
empty() {
  local name=$1 dll fn fns=() libs=() i=0
  shift
  for dll in "$@"; do
    case "${dll,,}" in
      kernel32.dll) fn=ExitProcess ;;
      user32.dll) fn=GetDesktopWindow ;;
      gdi32.dll) fn=GetStockObject ;;
      *) fn=$(first_import "$dll") ;;
    esac
    printf 'LIBRARY %s\nEXPORTS\n%s\n' "$dll" "$fn" >"$work/$name-$i.def"
    "$dlltool" -d "$work/$name-$i.def" -l "$work/lib$name-$i.a"
    fns+=("$fn") libs+=("$work/lib$name-$i.a")
    # A module of this build, not the system's, is found beside the program.
    [ ! -f "$build/bin/$dll" ] || cp "$build/bin/$dll" "$work/"
    i=$((i + 1))
  done
  { printf 'extern void *_imp__%s;\n' "${fns[@]}"
    printf 'void *IMPORTS[] = {'; printf '&_imp__%s, ' "${fns[@]}"; echo '0};'
  } >"$work/$name-imports.c"
  "$cc" -O2 -nostdlib -e _start@0 -o "$work/$name.exe" "$work/empty.c" "$work/$name-imports.c" \
    "${libs[@]}"
}
mapfile -t at_start < <(sed -n 's/^\tDLL Name: //p' "$work/fxhost-headers")
empty k32 KERNEL32.dll
empty kug KERNEL32.dll USER32.dll GDI32.dll
empty same "${at_start[@]}"

# The small image: ImageMagick's (/usr/bin/convert), else the sample again.
if [ -x /usr/bin/convert ]; then
  /usr/bin/convert "$root/samples/coffee.png" -resize 64x48 "$work/small.png"
else
  cp "$root/samples/coffee.png" "$work/small.png"
fi

for _ in $(seq "$rounds"); do
  seconds "$engrave" "$root/samples/coffee.png" "$work/e.png" --quiet >>"$work/sample"
  seconds wine "$work/kug.exe" >>"$work/kug"
  seconds "$engrave" --version >>"$work/version"
  seconds wine "$work/same.exe" >>"$work/same"
  seconds "$engrave" "$work/small.png" "$work/s.png" --quiet >>"$work/small"
  seconds wine "$work/k32.exe" >>"$work/k32"
  seconds wine "$exe" "$root/samples/coffee.png" "$work/h.png" --quiet >>"$work/host-sample"
  seconds wine "$exe" --version >>"$work/host-version"
  "$engrave" "$root/samples/coffee.png" "$work/t.png" --quiet --timings 2>>"$work/timings"
done
m() { median <"$work/$1"; }
echo "median of $rounds rounds, interleaved; fxhost.exe imports at its start: ${at_start[*]}"
printf '%-66s %8s\n' run seconds
printf '%-66s %8.3f\n' "./engrave samples/coffee.png OUT.png (600x400)" "$(m sample)"
printf '%-66s %8.3f\n' "./engrave small.png OUT.png (64x48)" "$(m small)"
printf '%-66s %8.3f\n' "wine empty.exe importing KERNEL32, USER32, GDI32" "$(m kug)"
printf '%-66s %8.3f\n' "wine empty.exe importing KERNEL32" "$(m k32)"
printf '%-66s %8.3f\n' "./engrave --version" "$(m version)"
printf '%-66s %8.3f\n' "wine empty.exe importing fxhost.exe's start modules" "$(m same)"
printf '%-66s %8.3f\n' "wine fxhost.exe samples/coffee.png OUT.png (no launcher)" "$(m host-sample)"
printf '%-66s %8.3f\n' "wine fxhost.exe --version (no launcher)" "$(m host-version)"
awk -v s="$(m sample)" -v k="$(m kug)" -v v="$(m version)" -v e="$(m same)" 'BEGIN {
  printf "the sample against the KERNEL32+USER32+GDI32 program: %.2fx (target 1.3x or less)\n", s / k
  printf "--version over the program with the same imports: %+.3f s (target 0.010 s or less)\n", v - e }'
# The sample's run in parts: the launcher's share, Wine's start and the
# host's own up to the plug-in loaded, then the read, the effect and the write.
for part in launcher start read effect write total; do
  sed -n "s/.*[ :]$part \([0-9.]*\) s.*/\1/p" "$work/timings" >"$work/t-$part"
  [ -s "$work/t-$part" ] && printf '%s %.3f s  ' "$part" "$(m "t-$part")"
done
echo "(--timings of the sample, medians)"
