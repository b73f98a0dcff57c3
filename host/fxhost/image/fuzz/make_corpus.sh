#!/usr/bin/env bash
# The fuzz targets' seeds, made afresh into SEEDS, one folder a target: the
# pictures the image layer's writers make (PICTURES), the same pictures as
# other programs write them (libjpeg-turbo's cjpeg, libtiff's tiffcp, netpbm,
# ImageMagick), odd structures from odd_files.py, our parsers' seeds
# (make_seeds.py), and every file of REGRESSIONS by its name's prefix (png-,
# jpeg-, tiff-, gif-, bmp-); the round trip takes them all.
# Usage: make_corpus.sh SEEDS PICTURES REGRESSIONS
set -uo pipefail
seeds=$1 pictures=$2 regressions=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$seeds"
made=$seeds/made
mkdir -p "$made" "$seeds"/{read-png,read-jpeg,read-tiff,read-gif,read-bmp,roundtrip,metadata}
"$pictures" "$made" >/dev/null || { echo "make_corpus: $pictures failed" >&2; exit 1; }
python3 "$here/make_seeds.py" "$seeds" || exit 1
python3 "$here/odd_files.py" "$seeds" || exit 1

# Other programs' versions; a program that is missing or refuses one is skipped.
try() { "$@" 2>/dev/null || true; }
cd "$made"
for p in *.ppm *.pgm; do
  s=${p%.*}
  try cjpeg -progressive "$p" >"o-jpeg-$s-progressive"
  try cjpeg -arithmetic "$p" >"o-jpeg-$s-arithmetic"
  try cjpeg -restart 1 -quality 40 "$p" >"o-jpeg-$s-restart"
  try cjpeg -sample 2x2 -optimize "$p" >"o-jpeg-$s-420"
  try cjpeg -grayscale "$p" >"o-jpeg-$s-grey"
  try pnmtopng -interlace "$p" >"o-png-$s-interlaced"
  try pamdepth 65535 "$p" | try pnmtopng >"o-png-$s-16"
  try pnmquant 16 "$p" | try pnmtopng >"o-png-$s-palette"
  try pnmquant 64 "$p" | try ppmtogif >"o-gif-$s"
  try pnmquant 16 "$p" | try ppmtogif -interlace >"o-gif-$s-interlaced"
  try ppmtobmp -bpp 24 "$p" >"o-bmp-$s-24"
  try pnmquant 16 "$p" | try ppmtobmp -bpp 4 -os2 >"o-bmp-$s-os2"
  try pnmtotiff -lzw "$p" >"o-tiff-$s-lzw"
  try convert "$p" -colors 200 -compress RLE BMP3:"o-bmp-$s-rle8"
  try convert "$p" -define bmp:format=bmp4 BMP4:"o-bmp-$s-v4"
done
for t in tiff-*; do
  try tiffcp -c zip:p9 "$t" "o-$t-zip"
  try tiffcp -c lzw:2 "$t" "o-$t-lzw"
  try tiffcp -c packbits -r 1 "$t" "o-$t-packbits"
  try tiffcp -t -w 16 -l 16 "$t" "o-$t-tiled"
  try tiffcp -p separate "$t" "o-$t-planar"
  try tiffcp -c jpeg "$t" "o-$t-jpeg"
done
cd - >/dev/null

# Each file to the reader its first bytes name, and to the round trip.
kind() {
  case $(head -c 8 "$1" | od -An -tx1 | tr -d ' \n') in
    89504e47*) echo png ;; ffd8ff*) echo jpeg ;; 424d*) echo bmp ;;
    49492a00* | 4d4d002a* | 49492b00* | 4d4d002b*) echo tiff ;; 474946383*) echo gif ;;
  esac
}
for f in "$made"/* "$seeds"/read-*/* "$seeds"/bmp/*; do
  [ -s "$f" ] || continue
  k=$(kind "$f")
  [ -n "$k" ] || continue
  name=$(basename "$f")
  [ "$(dirname "$f")" = "$seeds/read-$k" ] || cp "$f" "$seeds/read-$k/$name"
  cp "$f" "$seeds/roundtrip/$k-$name"
done
for f in "$regressions"/*; do
  [ -f "$f" ] || continue
  name=$(basename "$f")
  case $name in png-* | jpeg-* | tiff-* | gif-* | bmp-*) ;; *) continue ;; esac
  cp "$f" "$seeds/read-${name%%-*}/$name"
  cp "$f" "$seeds/roundtrip/$name"
done
rm -rf "$made"
for d in "$seeds"/*; do
  echo "$(basename "$d"): $(ls "$d" | wc -l) seeds"
done
