#!/usr/bin/env bash
# A JPEG OUT's quality, as ImageMagick reads it back (identify %Q): a JPEG IN's
# own (ImageMagick-made at known qualities, colour and grey), 92 from any other
# IN, --quality's when given, in one band, many bands and a batch; the pixels
# those of the PNG result within the loss of the quality. --quality is refused
# with status 2 for any other result. Args: wine-run.sh, bin folder, sample.
run=$1 bin=$2 sample=$3
. "$(dirname "$0")/testlib.sh"

convert "$sample" -resize 240x160 "$work/in.png"
host "$work/in.png" "$work/want.png" --params "2 6" --quiet

# IN made by ImageMagick, options, the quality wanted.
cases=(
  "-quality 20||20"
  "-quality 50||50"
  "-quality 75||75"
  "-quality 90||90"
  "-quality 98||98"
  "-colorspace gray -quality 60||60"
  "-quality 85|--quality 40|40"
  "-quality 30|--quality 100|100"
  "png||92"
  "png|--quality 67|67"
  "-quality 70|--out-dir $work/batch --format jpg|70"
  "-quality 70|--out-dir $work/batch --format jpeg --quality 33|33"
)
for row in "${cases[@]}"; do
  IFS='|' read -r make options want <<<"$row"
  rm -rf "$work/batch" "$work/out.jpg"
  if [ "$make" = png ]; then
    in=$work/in.png
  else
    in=$work/in.jpg
    # shellcheck disable=SC2086
    convert "$work/in.png" $make "$in"
  fi
  # shellcheck disable=SC2086
  if [[ $options == --out-dir* ]]; then
    mkdir "$work/batch"
    host "$in" --params "2 6" --quiet $options 2>"$work/err"
    out=$(ls "$work/batch/"* 2>/dev/null | head -1)
  else
    host "$in" "$work/out.jpg" --params "2 6" --quiet $options 2>"$work/err"
    out=$work/out.jpg
  fi
  status=$?
  label="IN ${make:-?} ${options:-(no options)}"
  [ "$status" -eq 0 ] || { echo "$label: status $status: $(cat "$work/err")"; fail=1; continue; }
  got=$(identify -format %Q "$out" 2>&1)
  [ "$got" = "$want" ] || { echo "$label: quality $got, not $want"; fail=1; }
  # The pixels: those of the same run written as PNG, as near as ImageMagick's
  # JPEG of them at that quality (without subsampling, as ours) comes.
  host "$in" "$work/ref.png" --params "2 6" --quiet
  convert "$work/ref.png" -quality "$want" -sampling-factor 1x1 "$work/im.jpg"
  psnr=$(compare -metric PSNR "$work/ref.png" "$out" null: 2>&1 | cut -d' ' -f1)
  im=$(compare -metric PSNR "$work/ref.png" "$work/im.jpg" null: 2>&1 | cut -d' ' -f1)
  awk -v p="$psnr" -v i="$im" 'BEGIN { exit !(p + 0 >= i - 0.5) }' ||
    { echo "$label: PSNR $psnr against the PNG result, ImageMagick's $im"; fail=1; }
done

# The same bytes in one band and in bands of 5 rows.
convert "$work/in.png" -quality 80 "$work/in.jpg"
host "$work/in.jpg" "$work/one.jpg" --quiet
ENGRAVE_BAND_ROWS=5 host "$work/in.jpg" "$work/bands.jpg" --quiet
cmp -s "$work/one.jpg" "$work/bands.jpg" || { echo "bands of 5 rows: other bytes"; fail=1; }

# Refused, with status 2 and one line, before anything is written.
refused=(
  "$work/out.png --quality 50"
  "$work/out.tif --quality 50"
  "$work/out.jpg --quality 0"
  "$work/out.jpg --quality 101"
  "$work/out.jpg --quality high"
  "--out-dir $work/batch --quality 50"
  "--out-dir $work/batch --format png --quality 50"
)
for row in "${refused[@]}"; do
  rm -rf "$work/batch" "$work/out."*
  mkdir "$work/batch"
  # shellcheck disable=SC2086
  host "$work/in.png" $row >/dev/null 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] || { echo "$row: status $status, not 2"; fail=1; }
  [ "$(wc -l <"$work/err")" -eq 1 ] || { echo "$row: $(cat "$work/err")"; fail=1; }
  [ -z "$(ls -A "$work/batch")" ] && ! ls "$work/out."* >/dev/null 2>&1 ||
    { echo "$row: something was written"; fail=1; }
done

[ $fail -eq 0 ] && echo "JPEG quality: all passed"
exit $fail
