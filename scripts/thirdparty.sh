#!/usr/bin/env bash
# Builds the image libraries that fxhost.exe links (libpng, libjpeg-turbo with
# its SIMD code, libtiff, giflib) from Debian 12's source packages, as
# cmake/thirdparty.versions names them, into DIR for a TARGET:
#
#   scripts/thirdparty.sh [DIR] [TARGET]    (default build/thirdparty i686)
#
#   i686         Windows, with mingw-w64: what fxhost.exe links
#   native       x86-64 Linux with gcc: what the native build's image layer links
#   native-fuzz  x86-64 Linux with clang 14 under ASan and UBSan, with
#                -fsanitize=fuzzer-no-link, so libFuzzer sees the libraries' code
#
# DIR/sources keeps the fetched packages, so a second build needs no network;
# DIR/TARGET gets include/, lib/ and share/licenses/. Nothing is done when
# DIR/TARGET was built from the same versions by the same script. apt runs with
# a source list of its own under DIR/apt, made from the system's package
# sources; the system's apt configuration is not touched. zlib is Debian's
# build: libz-mingw-w64-dev for i686, zlib1g-dev natively.
set -euo pipefail
root=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
dir=$(mkdir -p "${1:-$root/build/thirdparty}" && cd "${1:-$root/build/thirdparty}" && pwd)
target=${2:-i686}
versions=$root/cmake/thirdparty.versions
prefix=$dir/$target
work=$dir/work-$target
log=$dir/build-$target.log
mingw=/usr/i686-w64-mingw32
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

# What each target compiles with; the native ones link zlib1g-dev's libz.a.
sanitize="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
case $target in
  i686) cc=i686-w64-mingw32-gcc-posix ar=i686-w64-mingw32-ar cflags="-O2"
        zinclude=$mingw/include zlib=$mingw/lib/libz.a
        toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF) ;;
  native) cc=gcc ar=ar cflags="-O2 -g"
          zinclude=/usr/include zlib=/usr/lib/x86_64-linux-gnu/libz.a
          toolchain=(-DCMAKE_C_COMPILER=gcc -DCMAKE_POSITION_INDEPENDENT_CODE=ON) ;;
  native-fuzz) cc=clang-14 ar=ar cflags="-O1 -g $sanitize"
               zinclude=/usr/include zlib=/usr/lib/x86_64-linux-gnu/libz.a
               toolchain=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_POSITION_INDEPENDENT_CODE=ON
                          -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined") ;;
  *) echo "thirdparty: no target $target (i686, native, native-fuzz)" >&2; exit 2 ;;
esac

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

# Unpacks a .dsc with Debian's patches applied into the target's src/NAME, afresh.
unpack() {
  local dsc=$1 name=$2
  rm -rf "$work/src/$name"
  mkdir -p "$work/src"
  dpkg-source --no-check -x "$dsc" "$work/src/$name" >>"$log" 2>&1 || fail "could not unpack $dsc"
}

# --- Building ---------------------------------------------------------------

cmake_lib() {
  local name=$1
  shift
  local -a flags=(-DCMAKE_BUILD_TYPE=Release)
  # The native targets keep their own flags (the release type would add -O3).
  [ "$target" = i686 ] || flags+=(-DCMAKE_C_FLAGS_RELEASE="$cflags -DNDEBUG")
  cmake -S "$work/src/$name" -B "$work/obj/$name" "${toolchain[@]}" "${flags[@]}" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
    -DZLIB_INCLUDE_DIR="$zinclude" -DZLIB_LIBRARY="$zlib" "$@" >>"$log" 2>&1 &&
    cmake --build "$work/obj/$name" -j"$jobs" >>"$log" 2>&1 &&
    cmake --install "$work/obj/$name" >>"$log" 2>&1 || fail "building $name failed"
}

# Compiles C files of a package into one static library, for those without a
# cross-build of their own.
cc_lib() {
  local name=$1 out=$2 flags=$3
  shift 3
  local obj=$work/obj/$name objects=() f o
  mkdir -p "$obj"
  for f in "$@"; do
    o=$obj/$(echo "$f" | tr / _).o
    objects+=("$o")
    # shellcheck disable=SC2086
    $cc $cflags -fPIC -DNDEBUG $flags -c "$work/src/$name/$f" -o "$o" >>"$log" 2>&1 &
  done
  wait_all "compiling $name failed"
  rm -f "$prefix/lib/$out"
  $ar rcs "$prefix/lib/$out" "${objects[@]}" || fail "archiving $name failed"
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
  cp "$work/src/giflib/gif_lib.h" "$prefix/include/"
}

# Each package's licence and Debian's copyright file, for the release.
licences() {
  local name=$1 package=$2 f
  shift 2
  mkdir -p "$prefix/share/licenses/$package"
  for f in "$@" debian/copyright; do
    cp "$work/src/$name/$f" "$prefix/share/licenses/$package/${f##*/}"
  done
}

# --- The run ----------------------------------------------------------------

: >"$log"
rm -rf "$prefix" "$work"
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
    *) fail "no build is known for $package" ;;
  esac
  unpack "$dsc" "$name"
  record+=("$package $(basename "$dsc" .dsc | sed 's/^[^_]*_//')")
done <"$versions"

say "building libjpeg-turbo, libpng, libtiff and giflib for $target (log: $log)"
build_jpeg
build_png
build_tiff
build_gif

licences libjpeg-turbo libjpeg-turbo LICENSE.md README.ijg
licences libpng1.6 libpng1.6 LICENSE
licences tiff tiff LICENSE.md
licences giflib giflib COPYING
zpackage=libz-mingw-w64-dev
[ "$target" = i686 ] || zpackage=zlib1g-dev
mkdir -p "$prefix/share/licenses/zlib"
cp "/usr/share/doc/$zpackage/copyright" "$prefix/share/licenses/zlib/copyright"
{
  printf '%s\n' "${record[@]}"
  echo "zlib ($zpackage) $(dpkg-query -W -f='${Version}' "$zpackage")"
} >"$prefix/share/versions.txt"

# Only the static libraries and headers are wanted; the installs' programs and
# pkg-config files go.
rm -rf "$prefix/bin" "$prefix/share/man" "$prefix/share/doc" "$prefix/lib/pkgconfig" "$prefix/lib/libpng" \
       "$prefix/lib/cmake" "$work"
echo "$want" >"$prefix/.built"
say "built into $prefix"
