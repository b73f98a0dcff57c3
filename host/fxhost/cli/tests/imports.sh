#!/usr/bin/env bash
# What fxhost.exe loads at its start: its import table names none of the DLLs
# that only the window, a run or the registry commands need (they load on
# their first call), and under Wine --version and --help load none of them,
# while a run still loads what it calls (the plug-in, and with it USER32, GDI32
# and the frame library) but not the window's COMCTL32 and COMDLG32, and list
# reads the registry through the ADVAPI32 it loads then. The window itself
# opens in the window tests. Args: wine-run.sh, bin folder, sample.
run=$1 bin=$2 sample=$3
. "$(dirname "$0")/testlib.sh"
later='user32 gdi32 comctl32 comdlg32 advapi32 tqvfrm40'

# The DLLs of fxhost.exe's import table, lower case, one a line.
i686-w64-mingw32-objdump -p "$bin/fxhost.exe" >"$work/headers" ||
  { echo "FAILED: objdump cannot read fxhost.exe"; exit 1; }
sed -n 's/^\tDLL Name: \(.*\)\.[Dd][Ll][Ll]$/\1/p' "$work/headers" | tr 'A-Z' 'a-z' >"$work/imports"
grep -qx kernel32 "$work/imports" || { echo "FAILED: no import table read"; exit 1; }
for dll in $later; do
  ! grep -qx "$dll" "$work/imports" ||
    { echo "FAILED: fxhost.exe imports ${dll^^}.dll at its start"; fail=1; }
done

# The modules Wine loads for a command line, lower case and without the
# folder, one a line.
loaded() {
  WINEDEBUG=+loaddll "$run" "$bin/fxhost.exe" "$@" >"$work/stdout" 2>"$work/trace"
  local status=$?
  sed -n 's/.*Loaded L"\(.*\)" at .*/\1/p' "$work/trace" | sed 's/.*\\\\//' |
    tr 'A-Z' 'a-z' | sed 's/\.[a-z]*$//' | sort -u >"$work/loaded"
  return $status
}
# Each line: the command line, the modules it must load, those it must not.
while IFS='|' read -r line want none; do
  # shellcheck disable=SC2086
  if ! loaded $line; then
    echo "FAILED: $line: status $?; $(grep -v ':trace:' "$work/trace" | head -3)"
    fail=1
    continue
  fi
  for dll in $want; do
    grep -qx "$dll" "$work/loaded" || { echo "FAILED: $line did not load $dll"; fail=1; }
  done
  for dll in $none; do
    ! grep -qx "$dll" "$work/loaded" || { echo "FAILED: $line loaded $dll"; fail=1; }
  done
done <<EOF
--version|kernel32 msvcrt|$later uxtheme
--help|kernel32 msvcrt|$later uxtheme
$sample $work/out.png --quiet|engrave user32 gdi32 tqvfrm40|comctl32 comdlg32
list|advapi32|comctl32 comdlg32 tqvfrm40
EOF
[ -s "$work/out.png" ] || { echo "FAILED: the run wrote no PNG"; fail=1; }
exit $fail
