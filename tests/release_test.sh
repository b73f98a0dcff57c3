#!/usr/bin/env bash
# The release archive as a user installs it: unpacked, Engrave.dll copied into
# a fresh Wine prefix, registered with regsvr32 and listed by the reference host.
# Args: the project root, the build folder.
set -eu
root=$1 build=$2
work=$(mktemp -d)
trap 'WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
archive=$("$root/scripts/release.sh" "$build" "$work/dist")
tar -C "$work" -xzf "$archive"
pkg=$(ls -d "$work"/engrave-*-win32)
for f in Engrave.dll INSTALL.txt LICENSE engrave reference-host/fxhost.exe reference-host/TQVFRM40.dll; do
  [ -e "$pkg/$f" ] || { echo "missing from the archive: $f"; exit 1; }
done

export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$root/scripts/wineprefix.sh" "$WINEPREFIX"
dest="$WINEPREFIX/drive_c/Program Files/Engrave"
mkdir -p "$dest"
cp "$pkg/Engrave.dll" "$dest/"
# Engrave.dll needs the frame library that a host brings; here the reference host's.
cp "$pkg/reference-host/TQVFRM40.dll" "$dest/"
wine regsvr32 /s 'C:\Program Files\Engrave\Engrave.dll'
listing=$("$pkg/engrave" list)
echo "$listing"
echo "$listing" | grep -q '^Texture  *Engrave  *17  *C:\\Program Files\\Engrave\\Engrave.dll$' ||
  { echo "the effect is not listed as registered"; exit 1; }
"$pkg/engrave" "$root/samples/coffee.png" "$work/out.png" --quiet
[ -s "$work/out.png" ] || { echo "the packaged host wrote no image"; exit 1; }
