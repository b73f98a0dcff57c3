#!/usr/bin/env bash
# Builds the image libraries that fxhost.exe links (libpng, libjpeg-turbo with
# its SIMD code, libtiff, giflib, libexif) for i686 Windows from Debian 12's
# source packages, as cmake/thirdparty.versions names them, into DIR:
#
#   scripts/thirdparty.sh [DIR]        (default build/thirdparty)
#
# DIR/sources keeps the fetched packages, so a second build needs no network;
# DIR/i686 gets include/, lib/ and share/licenses/. Nothing is done when DIR/i686
# was built from the same versions by the same script. apt runs with a source
# list of its own under DIR/apt, made from the system's package sources; the
# system's apt configuration is not touched. zlib is Debian's mingw build
# (libz-mingw-w64-dev).
set -euo pipefail
root=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
dir=$(mkdir -p "${1:-$root/build/thirdparty}" && cd "${1:-$root/build/thirdparty}" && pwd)
versions=$root/cmake/thirdparty.versions
prefix=$dir/i686
log=$dir/build.log
mingw=/usr/i686-w64-mingw32
jobs=$(nproc)

want=$(cat "$versions" "$0" | sha256sum | cut -c1-16)
if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$want" ]; then
  exit 0
fi

say() { echo "thirdparty: $*" >&2; }
fail() {
  say "$*"
  [ -f "$log" ] && { tail -n 30 "$log" >&2; say "the whole log: $log"; }
  exit 1
}

# --- Fetching ---------------------------------------------------------------

apt_dir=$dir/apt
apt_opts=(-q -o APT::Sandbox::User=root -o Dir::Etc::sourcelist="$apt_dir/sources.list"
          -o Dir::Etc::sourceparts="$apt_dir/sources.list.d" -o Dir::State::Lists="$apt_dir/lists"
          -o Dir::Cache="$apt_dir/cache" -o Dir::State::status=/var/lib/dpkg/status)
apt_ready=''

# The system's package sources as source-package sources, in both of apt's formats.
apt_prepare() {
  [ -n "$apt_ready" ] && return 0
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$apt_dir/sources.list"
  fi
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/${f##*/}"
  done
  say "reading the package sources"
  apt-get "${apt_opts[@]}" update >>"$log" 2>&1 || fail "apt-get update failed"
  apt_ready=yes
}

# Sets dsc to the .dsc of PACKAGE at VERSION in DIR/sources, fetched when
# missing; a version the archive no longer has gives way to the newest of the
# same upstream version.
fetch() {
  local package=$1 version=$2 bare upstream newest
  bare=${version#*:}
  upstream=${bare%-*}
  dsc=$(ls "$dir/sources/${package}_${bare}.dsc" "$dir/sources/${package}_${upstream}-"*.dsc \
          2>/dev/null | head -n 1 || true)
  if [ -z "$dsc" ]; then
    apt_prepare
    mkdir -p "$dir/sources"
    if ! (cd "$dir/sources" && apt-get "${apt_opts[@]}" source --download-only \
            "$package=$version" >>"$log" 2>&1); then
      newest=$(apt-cache "${apt_opts[@]}" showsrc "$package" 2>/dev/null |
               sed -n 's/^Version: //p' | grep -F -- "$upstream-" | sort -V | tail -n 1 || true)
      [ -n "$newest" ] || fail "$package $version is not in the package sources"
      say "warning: $package $version is gone from the archive; taking $newest"
      (cd "$dir/sources" && apt-get "${apt_opts[@]}" source --download-only \
         "$package=$newest" >>"$log" 2>&1) || fail "could not fetch $package $newest"
      bare=${newest#*:}
    fi
    dsc=$dir/sources/${package}_${bare}.dsc
  fi
}

# Unpacks a .dsc with Debian's patches applied into DIR/src/NAME, afresh.
unpack() {
  local dsc=$1 name=$2
  rm -rf "$dir/src/$name"
  mkdir -p "$dir/src"
  dpkg-source --no-check -x "$dsc" "$dir/src/$name" >>"$log" 2>&1 || fail "could not unpack $dsc"
}

# --- Building ---------------------------------------------------------------

cmake_lib() {
  local name=$1
  shift
  cmake -S "$dir/src/$name" -B "$dir/obj/$name" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
    -DZLIB_INCLUDE_DIR="$mingw/include" -DZLIB_LIBRARY="$mingw/lib/libz.a" "$@" >>"$log" 2>&1 &&
    cmake --build "$dir/obj/$name" -j"$jobs" >>"$log" 2>&1 &&
    cmake --install "$dir/obj/$name" >>"$log" 2>&1 || fail "building $name failed"
}

# Compiles C files of a package into one static library, for those without a
# cross-build of their own.
cc_lib() {
  local name=$1 out=$2 flags=$3
  shift 3
  local obj=$dir/obj/$name objects=() f o
  mkdir -p "$obj"
  for f in "$@"; do
    o=$obj/$(echo "$f" | tr / _).o
    objects+=("$o")
    # shellcheck disable=SC2086
    i686-w64-mingw32-gcc-posix -O2 -DNDEBUG $flags -c "$dir/src/$name/$f" -o "$o" >>"$log" 2>&1 &
  done
  wait_all "compiling $name failed"
  rm -f "$prefix/lib/$out"
  i686-w64-mingw32-ar rcs "$prefix/lib/$out" "${objects[@]}" || fail "archiving $name failed"
}

wait_all() {
  local ok=1 p
  for p in $(jobs -p); do wait "$p" || ok=0; done
  [ "$ok" = 1 ] || fail "$1"
}

build_jpeg() {
  command -v nasm >/dev/null || fail "nasm is missing (scripts/setup.sh installs it)"
  cmake_lib libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
}

build_png() {
  cmake_lib libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=ON -Dld-version-script=OFF
}

build_tiff() {
  cmake_lib tiff -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
    -Dtiff-docs=OFF -Dtiff-opengl=OFF -Dcxx=OFF -Dsphinx=OFF -Dld-version-script=OFF \
    -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF \
    -Dzlib=ON -Dpixarlog=ON -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF \
    -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a"
}

build_gif() {
  cc_lib giflib libgif.a "" dgif_lib.c egif_lib.c gif_err.c gif_font.c gif_hash.c gifalloc.c \
    openbsd-reallocarray.c quantize.c
  cp "$dir/src/giflib/gif_lib.h" "$prefix/include/"
}

build_exif() {
  local src=$dir/src/libexif files=()
  # The package ships no configure for a cross build; these are all it asks.
  printf '#define GETTEXT_PACKAGE "libexif-12"\n#define LOCALEDIR ""\n' >"$src/config.h"
  printf '#include <stdint.h>\n' >"$src/libexif/_stdint.h"
  while IFS= read -r f; do files+=("${f#"$src/"}"); done < <(find "$src/libexif" -name '*.c' | sort)
  cc_lib libexif libexif.a "-I$src" "${files[@]}"
  mkdir -p "$prefix/include/libexif"
  cp "$src"/libexif/*.h "$prefix/include/libexif/"
}

# Each package's licence and Debian's copyright file, for the release.
licences() {
  local name=$1 package=$2 f
  shift 2
  mkdir -p "$prefix/share/licenses/$package"
  for f in "$@" debian/copyright; do
    cp "$dir/src/$name/$f" "$prefix/share/licenses/$package/${f##*/}"
  done
}

# --- The run ----------------------------------------------------------------

: >"$log"
rm -rf "$prefix" "$dir/obj"
mkdir -p "$prefix/include" "$prefix/lib"
record=()
while read -r package version; do
  case $package in '' | '#'*) continue ;; esac
  fetch "$package" "$version"
  case $package in
    libpng1.6) name=libpng1.6 ;;
    libjpeg-turbo) name=libjpeg-turbo ;;
    tiff) name=tiff ;;
    giflib) name=giflib ;;
    libexif) name=libexif ;;
    *) fail "no build is known for $package" ;;
  esac
  unpack "$dsc" "$name"
  record+=("$package $(basename "$dsc" .dsc | sed 's/^[^_]*_//')")
done <"$versions"

say "building libjpeg-turbo, libpng, libtiff, giflib and libexif for i686 (log: $log)"
build_jpeg
build_png
build_tiff
build_gif
build_exif

licences libjpeg-turbo libjpeg-turbo LICENSE.md README.ijg
licences libpng1.6 libpng1.6 LICENSE
licences tiff tiff LICENSE.md
licences giflib giflib COPYING
licences libexif libexif COPYING
mkdir -p "$prefix/share/licenses/zlib"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/share/licenses/zlib/copyright"
{
  printf '%s\n' "${record[@]}"
  echo "zlib (libz-mingw-w64-dev) $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
} >"$prefix/share/versions.txt"

# Only the static libraries and headers are wanted; the installs' programs and
# pkg-config files go.
rm -rf "$prefix/bin" "$prefix/share/man" "$prefix/share/doc" "$prefix/lib/pkgconfig" "$prefix/lib/libpng" \
       "$prefix/lib/cmake" "$dir/src" "$dir/obj"
echo "$want" >"$prefix/.built"
say "built into $prefix"
