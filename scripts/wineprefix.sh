#!/usr/bin/env bash
# Prepares a 32-bit Wine prefix for Engrave once: boots it, copies Debian's Wine
# fonts and a Japanese font into it, and turns off managed X11 windows.
set -eu
prefix=$1
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.engrave-ready" ] && exit 0

export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
DISPLAY= wineboot -i >/dev/null 2>&1 || true
wineserver -w

fonts="$prefix/drive_c/windows/Fonts"
mkdir -p "$fonts"
cp -n /usr/share/wine/fonts/* "$fonts/" 2>/dev/null || true
for f in /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf /usr/share/fonts/truetype/fonts-japanese-gothic.ttf; do
  [ -f "$f" ] && cp -n "$f" "$fonts/" 2>/dev/null || true
done

# Without a window manager, hiding a managed top-level window stalls for seconds.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w
touch "$prefix/.engrave-ready"
