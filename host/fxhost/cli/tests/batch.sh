#!/usr/bin/env bash
# Many files in one run: good and bad inputs mixed, folders with and without
# --recursive, --suffix and --format. A bad file fails alone with its one line,
# nothing is written for it, the status is 1, and every result equals the one
# a single run writes. Args: wine-run.sh, bin folder, sample PNG.
run=$1 bin=$2 sample=$3
. "$(dirname "$0")/testlib.sh"

mkdir -p "$work/in/sub/deeper" "$work/out" "$work/single"
# Good files: the sample, a grey copy, a CMYK-free TIFF and a JPEG made by the host itself.
cp "$sample" "$work/in/coffee.png"
host "$sample" "$work/in/plain.tif" --params "1 1" --quiet
host "$sample" "$work/in/sub/photo.jpg" --params "5 3" --quiet
host "$sample" "$work/in/sub/deeper/grey.png" --mode grey --params "0 2" --quiet
# Bad files: a truncated PNG, text named as a JPEG, a file that is not there.
head -c 300 "$sample" >"$work/in/broken.png"
echo "not an image" >"$work/in/text.jpg"

# One file each, as single runs write them.
for f in coffee.png plain.tif sub/photo.jpg sub/deeper/grey.png; do
  host "$work/in/$f" "$work/single/$(basename "$f")" --direction lower-left --depth 14 --quiet ||
    { echo "single run of $f failed"; fail=1; }
done

host "$work/in" "$work/in/missing.png" --out-dir "$work/out" --recursive --direction lower-left \
  --depth 14 --jobs 3 >"$work/stdout" 2>"$work/stderr"
status=$?
check [ "$status" -eq 1 ]
for f in coffee.png plain.tif sub/photo.jpg sub/deeper/grey.png; do
  check cmp -s "$work/single/$(basename "$f")" "$work/out/$f"
done
for f in broken.png text.jpg missing.png; do
  check [ ! -e "$work/out/$f" ]
  check grep -q "$f" "$work/stderr"
done
check [ "$(wc -l <"$work/stderr")" -eq 3 ]
check grep -q "engraved 4 of 7 files" "$work/stdout"
check [ -z "$(find "$work/out" -type f ! -name '*.png' ! -name '*.tif' ! -name '*.jpg')" ]
check [ "$(find "$work/out" -type f | wc -l)" -eq 4 ]

# Without --recursive a folder gives its own files only; --suffix and --format
# name the results; every file good: status 0. One worker or many, the same bytes.
for jobs in 1 4; do
  rm -rf "$work/out2"
  host "$work/in/coffee.png" "$work/in/sub" --out-dir "$work/out2" --suffix -e --format tif \
    --jobs $jobs --quiet 2>"$work/stderr2"
  check [ $? -eq 0 ]
  check [ -f "$work/out2/coffee-e.tif" ]
  check [ -f "$work/out2/photo-e.tif" ]
  check [ ! -e "$work/out2/deeper" ]
  check [ "$(find "$work/out2" -type f | wc -l)" -eq 2 ]
  cp "$work/out2/coffee-e.tif" "$work/coffee-e.$jobs.tif"
done
check cmp -s "$work/coffee-e.1.tif" "$work/coffee-e.4.tif"

# Two inputs that would write one file: the second fails; a result never
# replaces its input.
cp "$sample" "$work/in/sub/coffee.png"
host "$work/in/coffee.png" "$work/in/sub/coffee.png" --out-dir "$work/out3" --quiet \
  2>"$work/stderr3"
check [ $? -eq 1 ]
check grep -q "sub/coffee.png: its result would overwrite" "$work/stderr3"
cmp -s "$sample" "$work/in/coffee.png" || { echo "an input was changed"; fail=1; }
host "$work/in/coffee.png" --out-dir "$work/in" --quiet 2>"$work/stderr4"
check [ $? -eq 1 ]
check grep -q "would replace the input" "$work/stderr4"
check cmp -s "$sample" "$work/in/coffee.png"
[ "$fail" = 0 ] || { echo "--- stdout"; cat "$work/stdout"; echo "--- stderr"; cat "$work/stderr"; }
exit $fail
