#!/usr/bin/env bash
# The release as users install it, in a fresh Wine prefix: the installer run
# silently into a folder of the user's choice, the effect listed and run from
# the installed copy, the silent uninstaller; then the zip archive installed
# by hand with regsvr32 and removed with regsvr32 /u. Another effect's
# entries, planted first, come through both untouched, and ours are gone.
# The installed copy reads as Windows software: INSTALL.txt in CRLF with
# commands for cmd, fxhost.exe naming itself so, Start menu shortcuts, and a
# demo that reads its sample from its own folder and writes under the current
# one; the uninstaller removes all the installer made.
# Args: the project root, the build folder, the project's version.
set -eu
root=$1 build=$2 version=$3
. "$root/host/fxhost/cli/tests/testlib.sh"
# No menu entries on this machine for the shortcuts the installer makes.
export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset ENGRAVE_PROGRAM ENGRAVE_HOME
at_exit 'wineserver -k 2>/dev/null'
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
for f in Engrave.dll TQVFRM40.dll fxhost.exe engrave install-linux.sh run-host.sh INSTALL.txt LICENSE engrave.1 engrave.txt engrave.bash \
         samples/coffee.png licenses/versions.txt licenses/libjpeg-turbo/LICENSE.md licenses/libpng1.6/LICENSE \
         licenses/tiff/LICENSE.md licenses/giflib/COPYING licenses/zlib/copyright \
         Uninstall.exe; do
  [ -f "$dest/$f" ] || fail "not installed: $f"
done
# The licences are those of the libraries fxhost.exe links, no more and no fewer.
shipped=$(cd "$dest/licenses" && ls -d -- */ | tr -d / | sort | tr '\n' ' ')
[ "$shipped" = "giflib libjpeg-turbo libpng1.6 tiff zlib " ] || fail "the licences shipped: $shipped"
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

# Read as a Windows user reads it: CRLF throughout, the commands for cmd with
# the install folder, and which hosts can load the plug-in.
notes=$dest/INSTALL.txt
! grep -qv $'\r$' "$notes" || fail "INSTALL.txt has a line without CRLF"
for line in '"C:\Program Files\Engrave\fxhost.exe" photo.jpg out.png ' 'regsvr32 Engrave.dll' \
            'Which hosts can load it' 'frame library built with this project'; do
  grep -qF "$line" "$notes" || fail "INSTALL.txt lacks: $line"
done
# The Start menu's two shortcuts: the window (fxhost.exe panel) and the folder.
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Engrave"
# A shortcut's text: its ANSI strings and its UTF-16 ones, at either alignment.
lnk_text() { python3 -c 'import sys; d = open(sys.argv[1], "rb").read()
text = [d] + [d[i:].decode("utf-16-le", "ignore").encode("ascii", "ignore") for i in (0, 1)]
sys.stdout.buffer.write(b"\n".join(text))' "$1"; }
lnk_text "$menu/Engrave.lnk" 2>/dev/null | grep -q 'fxhost.exe' &&
  lnk_text "$menu/Engrave.lnk" | grep -q 'panel' ||
  fail "no Start menu shortcut to fxhost.exe panel"
lnk_text "$menu/Engrave folder.lnk" 2>/dev/null | grep -q 'Effects.Engrave' ||
  fail "no Start menu shortcut to the folder"
# fxhost.exe names itself as it was started; the launcher says engrave.
wine "$dest/fxhost.exe" --help | tr -d '\r' | grep -q '^  fxhost.exe IN OUT ' ||
  fail "fxhost.exe --help does not name fxhost.exe"
wine "$dest/fxhost.exe" --help | tr -d '\r' | grep -q '^fxhost.exe COMMAND --help' ||
  fail "fxhost.exe --help points to another program's help"
bash "$dest/engrave" --help | tr -d '\r' | grep -q '^  engrave IN OUT ' ||
  fail "the installed launcher's --help does not name engrave"
# The demo of the installed copy, from a folder of the user's: the sample from
# the install folder, the result under the current folder, nothing written
# beside the program.
mkdir -p "$c/mine"
ls -AR "$c/Program Files" >"$work/files-before"
demo=$(cd "$c/mine" && wine 'C:\Program Files\Effects\Engrave\fxhost.exe' --demo | tr -d '\r')
[ "$demo" = 'engraved C:\Program Files\Effects\Engrave\samples\coffee.png (upper-left, depth 20) into demo\coffee-engraved.png' ] ||
  fail "the installed demo said: $demo"
[ -s "$c/mine/demo/coffee-engraved.png" ] || fail "the installed demo wrote no image"
ls -AR "$c/Program Files" >"$work/files-after"
cmp -s "$work/files-before" "$work/files-after" ||
  fail "the installed demo wrote under Program Files: $(diff "$work/files-before" "$work/files-after")"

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
[ ! -e "$menu" ] || fail "the Start menu entries are left behind: $(ls -A "$menu")"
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
# For a Linux user: the launcher, the manual page and the completion installed
# under a prefix of theirs, and removed again.
home=$work/home prefix=$work/home/.local
mkdir -p "$home"
HOME=$home "$pkg/install-linux.sh" >/dev/null || fail "install-linux.sh failed"
[ -f "$prefix/share/man/man1/engrave.1" ] && cmp -s "$prefix/share/man/man1/engrave.1" "$pkg/engrave.1" ||
  fail "install-linux.sh installed no manual page"
[ -f "$prefix/share/bash-completion/completions/engrave" ] || fail "install-linux.sh installed no completion"
"$prefix/bin/engrave" --help | grep -q '^  engrave IN OUT ' || fail "the installed engrave does not run"
HOME=$home "$pkg/install-linux.sh" --uninstall >/dev/null || fail "install-linux.sh --uninstall failed"
[ -z "$(find "$prefix" -type f -o -type l)" ] || fail "install-linux.sh left: $(find "$prefix" -type f -o -type l)"
wine regsvr32 /s /u 'C:\Program Files\Engrave\Engrave.dll' || fail "regsvr32 /u failed"
export_keys after
cmp -s "$c/before.reg" "$c/after.reg" || fail "the host's keys differ after regsvr32 /u"
