#!/usr/bin/env bash
# The release as users install it, in a fresh Wine prefix: the installer run
# silently into a folder of the user's choice, the effect listed and run from
# the installed copy, the silent uninstaller; then the zip archive installed
# by hand with regsvr32 and removed with regsvr32 /u. Another effect's
# entries, planted first, come through both untouched, and ours are gone.
# Args: the project root, the build folder, the project's version.
set -eu
root=$1 build=$2 version=$3
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "release_test: $*" >&2; exit 1; }
c=$WINEPREFIX/drive_c

# Both files, named by the one version.
"$root/scripts/release.sh" "$build" "$work/dist" >"$work/made"
setup=$work/dist/engrave-$version-setup.exe zip=$work/dist/engrave-$version-win32.zip
grep -qxF "$setup" "$work/made" && grep -qxF "$zip" "$work/made" ||
  fail "release.sh made: $(cat "$work/made")"

"$root/scripts/wineprefix.sh" "$WINEPREFIX"
cat >"$c/planted.reg" <<'EOF'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Quorvantel\Vellumcraft\10.0\fx\3.0\Effects\Texture]
"Texture>Canvas"="C:\\Effects\\Canvas.dll"

[HKEY_LOCAL_MACHINE\Software\Quorvantel\Vellumcraft\10.0\fx\3.0\Effect\5]
"Catagory"="Texture"
"Name"="Canvas"
"Path"="C:\\Effects\\Canvas.dll"
EOF
wine reg import 'C:\planted.reg' >/dev/null 2>&1
# The host's keys as an export file, C:\NAME.reg.
export_keys() { wine reg export 'HKLM\Software\Quorvantel' "C:\\$1.reg" /y >/dev/null 2>&1; }
export_keys before
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Engrave'

# The installer, silently. /D= takes the rest of the command line as it is,
# blanks and all, so it goes through cmd rather than Wine's quoting of argv.
cp "$setup" "$c/setup.exe"
wine cmd /c 'C:\setup.exe /S /D=C:\Program Files\Effects\Engrave' || fail "the installer failed"
wineserver -w
dest="$c/Program Files/Effects/Engrave"
for f in Engrave.dll TQVFRM40.dll fxhost.exe engrave run-host.sh INSTALL.txt LICENSE engrave.1 engrave.txt engrave.bash \
         samples/coffee.png Uninstall.exe; do
  [ -f "$dest/$f" ] || fail "not installed: $f"
done
for f in Engrave.dll fxhost.exe; do
  i686-w64-mingw32-windres -i "$dest/$f" -O rc >"$work/version.rc"
  grep -qx " FILEVERSION ${version//./, }, 0" "$work/version.rc" &&
    grep -qxF "      VALUE \"FileVersion\", \"$version\"" "$work/version.rc" ||
    fail "$f does not carry version $version"
done
entry=$(wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
for row in "DisplayVersion REG_SZ $version" "Publisher REG_SZ The Engrave project" \
           'UninstallString REG_SZ "C:\Program Files\Effects\Engrave\Uninstall.exe"'; do
  echo "$entry" | sed 's/  */ /g' | grep -qxF " $row" || fail "the uninstall entry lacks: $row"
done
echo "$entry" | grep -q 'EstimatedSize  *REG_DWORD  *0x[1-9a-f]' || fail "the uninstall entry has no size"

# Registered there, and the installed copy engraves as the checkout does.
listing=$(bash "$dest/engrave" list | tr -d '\r')
echo "$listing" | grep -q '^Texture  *Engrave  *17  *C:\\Program Files\\Effects\\Engrave\\Engrave.dll$' ||
  fail "the installed effect is not listed: $listing"
args=(--direction upper-left --depth 20 --quiet)
bash "$dest/engrave" "$root/samples/coffee.png" "$work/installed.png" "${args[@]}"
wine "$build/bin/fxhost.exe" "$root/samples/coffee.png" "$work/checkout.png" "${args[@]}" \
  --plugin "$build/bin/Engrave.dll"
cmp -s "$work/installed.png" "$work/checkout.png" || fail "the installed copy engraves otherwise"

# The uninstaller runs from a copy of itself in the temporary folder: wait for it.
wine 'C:\Program Files\Effects\Engrave\Uninstall.exe' /S || fail "the uninstaller failed"
wineserver -w
[ ! -e "$dest" ] || fail "left behind: $(cd "$dest" && ls -A)"
[ -d "$c/Program Files/Effects" ] || fail "the uninstaller removed the folder above its own"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall entry is still there"
export_keys after
cmp -s "$c/before.reg" "$c/after.reg" || fail "the host's keys differ after uninstalling"

# By hand from the zip archive: regsvr32 from where it stays, regsvr32 /u.
unzip -q "$zip" -d "$work"
pkg=$work/engrave-$version-win32
[ -x "$pkg/engrave" ] || fail "the archive's launcher is not executable"
cp -r "$pkg" "$c/Program Files/Engrave"
wine regsvr32 /s 'C:\Program Files\Engrave\Engrave.dll' || fail "regsvr32 failed"
bash "$c/Program Files/Engrave/engrave" list | tr -d '\r' |
  grep -q '^Texture  *Engrave  *17  *C:\\Program Files\\Engrave\\Engrave.dll$' ||
  fail "the effect registered by hand is not listed"
# The archive's launcher behaves as the checkout's: the demo and per-command help.
(cd "$pkg" && ./engrave --demo) |
  grep -qx 'engraved samples/coffee.png (upper-left, depth 20) into demo/coffee-engraved.png' ||
  fail "the packaged demo did not run"
[ -s "$pkg/demo/coffee-engraved.png" ] || fail "the packaged demo wrote no image"
"$pkg/engrave" bench --help | grep -q -- '--repeat N' || fail "bench --help lists no --repeat"
wine regsvr32 /s /u 'C:\Program Files\Engrave\Engrave.dll' || fail "regsvr32 /u failed"
export_keys after
cmp -s "$c/before.reg" "$c/after.reg" || fail "the host's keys differ after regsvr32 /u"
