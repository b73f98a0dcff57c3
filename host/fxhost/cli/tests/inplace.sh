#!/usr/bin/env bash
# IN given as OUT, edited in place as mogrify does: every format, in one band,
# in many bands and on the whole image, gives the bytes a run to another file
# gives; a run that fails or is stopped leaves IN as it was and no temporary
# file. (A full disk: fulldisk.sh.) Args: wine-run.sh, bin folder, sample.
run=$1 bin=$2 sample=$3
. "$(dirname "$0")/testlib.sh"
# The folder holds nothing but the named files.
only() {
  local left
  left=$(ls -A "$work/run" | grep -v -x "$@")
  [ -z "$left" ] || { echo "$label: left behind: $left"; fail=1; }
}

mkdir "$work/run"
for ext in png tif bmp jpg; do
  convert "$sample" -resize 160x120 "$work/in.$ext"
  host "$work/in.$ext" "$work/want.$ext" --params "3 9" --quiet ||
    { echo "$ext: the run to another file failed"; fail=1; }
done

# How a run goes: its name, then the environment and options that make it so.
ways=(
  "bands||"
  "bands-of-7-rows|ENGRAVE_BAND_ROWS=7|"
  "whole-image||--progress-range 0,100,100"
)
for ext in png tif bmp jpg; do
  for way in "${ways[@]}"; do
    IFS='|' read -r name env options <<<"$way"
    label="$ext $name"
    rm -f "$work/run/"*
    cp "$work/in.$ext" "$work/run/photo.$ext"
    # shellcheck disable=SC2086
    env $env "$run" "$bin/fxhost.exe" "$work/run/photo.$ext" "$work/run/photo.$ext" \
      --params "3 9" --quiet $options 2>"$work/err"
    status=$?
    [ "$status" -eq 0 ] || { echo "$label: status $status: $(cat "$work/err")"; fail=1; }
    cmp -s "$work/want.$ext" "$work/run/photo.$ext" || { echo "$label: not the result"; fail=1; }
    only "photo.$ext"
  done
done

# Runs that fail: IN stays byte for byte, with the status and nothing left.
failures=(
  "stopped-by-the-plug-in|130|--abort-at-call 1"
  "a-rectangle-outside|2|--rect 0,0,500,500"
  "a-rectangle-outside-on-the-whole-image|2|--rect 0,0,500,500 --progress-range 0,100,100"
)
for ext in png tif bmp jpg; do
  for row in "${failures[@]}"; do
    IFS='|' read -r name want options <<<"$row"
    label="$ext $name"
    rm -f "$work/run/"*
    cp "$work/in.$ext" "$work/run/photo.$ext"
    # shellcheck disable=SC2086
    host "$work/run/photo.$ext" "$work/run/photo.$ext" --quiet $options 2>"$work/err"
    status=$?
    [ "$status" -eq "$want" ] || { echo "$label: status $status, not $want: $(cat "$work/err")"; fail=1; }
    cmp -s "$work/in.$ext" "$work/run/photo.$ext" || { echo "$label: IN was changed"; fail=1; }
    only "photo.$ext"
  done
done

# Ctrl+C while OUT is being written over IN.
for ext in png jpg; do
  label="$ext Ctrl+C while writing"
  rm -f "$work/run/"*
  cp "$work/in.$ext" "$work/run/photo.$ext"
  "$run" "$bin/fxhost.exe" "$work/run/photo.$ext" "$work/run/photo.$ext" --hold-in write \
    >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 600); do
    grep -q '^holding in write' "$work/out" 2>/dev/null && break
    sleep 0.1
  done
  kill -INT "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 130 ] || { echo "$label: status $status: $(cat "$work/err")"; fail=1; }
  cmp -s "$work/in.$ext" "$work/run/photo.$ext" || { echo "$label: IN was changed"; fail=1; }
  only "photo.$ext"
done

[ $fail -eq 0 ] && echo "IN as OUT: all passed"
exit $fail
