#!/usr/bin/env bash
# Runs of many files where results could land on inputs: a result never
# replaces an input of the run or another file's result, whatever the spelling
# (a link, case, "." and ".."), and is refused before anything is written;
# --recursive does not read the output folder's tree nor follow a link back up,
# yet no result replaces a file of that tree.
# --rect applies to every file, refused on its own line where it does not fit.
# Each case runs in a fresh copy of real Linux folders; Wine names them on
# drive Z: and finds a name whatever its case. Args: wine-run.sh, bin folder, sample PNG.
run=$1 bin=$2 sample=$3
. "$(dirname "$0")/testlib.sh"

# The fixture: Photos (with a result-like name, a subfolder, a link back up),
# L linked to it, Pair (one name, two formats), Sizes (one image --rect misses).
fixture=$work/fixture
mkdir -p "$fixture/Photos/sub" "$fixture/Pair" "$fixture/Sizes"
cp "$sample" "$fixture/Photos/a.png"
convert "$sample" -colorspace gray "$fixture/Photos/a_e.png"
convert "$sample" -flip "$fixture/Photos/sub/a.png"
ln -s .. "$fixture/Photos/sub/up"
ln -s Photos "$fixture/L"
convert "$sample" "$fixture/Pair/a.jpg"
convert "$sample" -flop "$fixture/Pair/a.png"
cp "$sample" "$fixture/Sizes/big.png"
convert "$sample" -compress none "$fixture/Sizes/big.tif"
convert "$sample" -resize 100x80! "$fixture/Sizes/small.png"

# The files of a folder with their sums, links not followed.
sums() { (cd "$1" && find . -type f -exec md5sum {} + | LC_ALL=C sort); }

# command | status | a line stderr holds (none for status 0) | files new or
# changed | results that equal a single run's (with the same --rect): OUT=IN
cases=(
  "Photos --out-dir Photos --suffix _e|1|Photos/a.png: its result Photos/a_e.png would overwrite the input Photos/a_e.png|Photos/a_e_e.png|Photos/a_e_e.png=Photos/a_e.png"
  "Photos --out-dir L --suffix _e|1|Photos/a.png: its result L/a_e.png would overwrite the input Photos/a_e.png|Photos/a_e_e.png|Photos/a_e_e.png=Photos/a_e.png"
  "Photos --out-dir pHOTOS --suffix _e|1|Photos/a.png: its result pHOTOS/a_e.png would overwrite the input Photos/a_e.png|Photos/a_e_e.png|Photos/a_e_e.png=Photos/a_e.png"
  "Photos --out-dir Photos/sub/.. --suffix _e|1|Photos/a.png: its result Photos/sub/../a_e.png would overwrite the input Photos/a_e.png|Photos/a_e_e.png|Photos/a_e_e.png=Photos/a_e.png"
  "Photos/a.png --out-dir L/.|1|Photos/a.png: the result would replace the input||"
  "Photos --recursive --out-dir Photos/sub|1|Photos/a.png: its result Photos/sub/a.png would overwrite the input Photos/sub/a.png|Photos/sub/a_e.png|Photos/sub/a_e.png=Photos/a_e.png"
  "Photos --recursive --out-dir L/./sub|1|Photos/a.png: its result L/./sub/a.png would overwrite the input Photos/sub/a.png|Photos/sub/a_e.png|Photos/sub/a_e.png=Photos/a_e.png"
  "Photos --recursive --out-dir Photos/sub --suffix _x|0||Photos/sub/a_x.png Photos/sub/a_e_x.png|Photos/sub/a_x.png=Photos/a.png Photos/sub/a_e_x.png=Photos/a_e.png"
  "Photos --recursive --out-dir Out|0||Out/a.png Out/a_e.png Out/sub/a.png|Out/a.png=Photos/a.png Out/sub/a.png=Photos/sub/a.png"
  "Photos/a.png L/A.PNG --out-dir Out|1|L/A.PNG: its result would overwrite the one of Photos/a.png (Out/A.PNG)|Out/a.png|Out/a.png=Photos/a.png"
  "Pair --format png --out-dir Out|1|Pair/a.png: its result would overwrite the one of Pair/a.jpg (Out/a.png)|Out/a.png|Out/a.png=Pair/a.jpg"
  "Pair --format png --out-dir Pair|1|Pair/a.jpg: its result Pair/a.png would overwrite the input Pair/a.png||"
  "Sizes --out-dir Out --rect 10,20,300,200|1|Sizes/small.png: --rect 10,20,300,200: lies outside the 100x80 image (edges 0,0,99,79)|Out/big.png Out/big.tif|Out/big.png=Sizes/big.png Out/big.tif=Sizes/big.tif"
  "Sizes/big.tif --out-dir Out --rect 10,20,5,200|2|--rect 10,20,5,200: has a negative size||"
)
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r command status says written same <<<"$row"
  n=$((n + 1))
  case=$work/case$n
  cp -a "$fixture" "$case"
  sums "$case" >"$work/before"
  # shellcheck disable=SC2086  # the command is split into its words
  (cd "$case" && host $command --quiet >"$work/stdout" 2>"$work/stderr")
  got=$?
  sums "$case" >"$work/after"
  changed=$(LC_ALL=C comm -13 "$work/before" "$work/after" | awk '{print substr($2, 3)}' | sort | xargs)
  want=$(printf '%s\n' $written | sort | xargs)
  problem=
  [ "$got" = "$status" ] || problem="status $got, not $status"
  if [ -n "$says" ]; then
    grep -qF -- "$says" "$work/stderr" || problem="$problem; stderr lacks '$says'"
  elif [ -s "$work/stderr" ]; then
    problem="$problem; stderr not empty"
  fi
  [ "$changed" = "$want" ] || problem="$problem; files new or changed: '${changed:0:300}', not '$want'"
  rect=
  [[ $command =~ (--rect [^ ]+) ]] && rect=${BASH_REMATCH[1]}
  for pair in $same; do
    out=${pair%=*} in=${pair#*=}
    single=$work/single.${out##*.}
    # shellcheck disable=SC2086
    { (cd "$fixture" && host "$in" "$single" $rect --quiet) && cmp -s "$single" "$case/$out"; } ||
      problem="$problem; $out is not the single run's result of $in"
  done
  if [ -n "$problem" ]; then
    echo "FAILED: $command: ${problem#; }"
    sed 's/^/  stderr: /' "$work/stderr"
    fail=1
  fi
done

# A second run into the out-dir's own tree finds the first one's results
# there, files of the tree now, and refuses to replace them: nothing changes.
case=$work/again
cp -a "$fixture" "$case"
(cd "$case" && host Photos --recursive --out-dir Photos/sub --suffix _x --quiet) &&
  sums "$case" >"$work/first" &&
  ! (cd "$case" && host Photos --recursive --out-dir Photos/sub --suffix _x --quiet 2>/dev/null) &&
  sums "$case" >"$work/second" && cmp -s "$work/first" "$work/second" ||
  { echo "FAILED: a second run into the out-dir's tree changed it"; fail=1; }
exit $fail
