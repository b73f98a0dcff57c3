#!/usr/bin/env bash
# Installs what building and testing Engrave needs on Debian 12, quietly and only what is missing.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

pkgs=(wine wine32:i386 g++-mingw-w64-i686 cmake googletest xvfb xauth locales
      fonts-wine fonts-ipafont-gothic g++ libz-mingw-w64-dev icc-profiles-free nsis unzip groff-base
      python3 python3-pil libjpeg-turbo-progs imagemagick libtiff-tools libimage-exiftool-perl
      netpbm giflib-tools
      nasm dpkg-dev gimp libgimp2.0-dev libgegl-dev gegl clang clang-14 pkg-config xdotool
      libclang-rt-14-dev zlib1g-dev)
# Python, ImageMagick, libtiff's tools, netpbm, giflib's tools and exiftool make
# the tests' files and read them back, with Pillow and libjpeg-turbo's djpeg; nasm and dpkg-dev build the image
# libraries from their source packages (scripts/thirdparty.sh). GIMP, GEGL and
# clang for the native builds and the fuzz targets (libFuzzer's runtime; zlib
# for the image libraries built natively); xdotool drives GIMP's dialog.
for p in "${pkgs[@]}"; do have "$p" || need+=("$p"); done

if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages (${need[*]}); run this script as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# Wine under ja_JP.UTF-8 is a real double-byte system; the locale must exist.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  if [ "$(id -u)" -eq 0 ]; then
    sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
  else
    echo "setup: locale ja_JP.UTF-8 missing; run this script as root" >&2
    exit 1
  fi
fi
