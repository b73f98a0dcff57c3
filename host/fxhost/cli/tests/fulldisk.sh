#!/usr/bin/env bash
# Files only a shell can make for the host: a full disk (a small tmpfs, when
# run as root) and a FIFO as IN. On a full disk every format fails with status
# 2 and one line that says the disk is full, the existing OUT stays as it was
# and no temporary file is left. Args: wine-run.sh, bin folder, sample.
run=$1 bin=$2 sample=$3
. "$(dirname "$0")/testlib.sh"
at_exit 'mountpoint -q "$work/disk" 2>/dev/null && umount "$work/disk"'

# A FIFO says what it is and is never waited on.
mkfifo "$work/pipe.png"
timeout 60 "$run" "$bin/fxhost.exe" "$work/pipe.png" "$work/out.png" >/dev/null 2>"$work/err"
status=$?
[ "$status" -eq 2 ] || { echo "FIFO: expected status 2, got $status"; fail=1; }
grep -q 'is a pipe' "$work/err" || { echo "FIFO: $(cat "$work/err")"; fail=1; }

mkdir "$work/disk"
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=1m tmpfs "$work/disk" 2>/dev/null; then
  # CTest counts status 77 as skipped (SKIP_RETURN_CODE), a failed FIFO as failed.
  echo "SKIPPED the full disk: mounting a tmpfs needs root"
  [ $fail -ne 0 ] || exit 77
  exit $fail
fi
keep="an existing file that must stay"
for ext in png tif bmp jpg; do
  rm -f "$work/disk/"*
  printf '%s' "$keep" >"$work/disk/out.$ext"
  # Fill the disk up to a few kilobytes, less than any of the results.
  dd if=/dev/zero of="$work/disk/filler" bs=4k 2>/dev/null
  rm -f "$work/disk/filler"
  dd if=/dev/zero of="$work/disk/filler" bs=4k count=$(( $(df -k --output=avail "$work/disk" | tail -1) / 4 - 2 )) 2>/dev/null
  timeout 120 "$run" "$bin/fxhost.exe" "$sample" "$work/disk/out.$ext" --quiet >/dev/null 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] || { echo "$ext: expected status 2 on a full disk, got $status"; fail=1; }
  [ "$(wc -l <"$work/err")" -eq 1 ] || { echo "$ext: expected one line: $(cat "$work/err")"; fail=1; }
  grep -q 'cannot be written: disk full$' "$work/err" ||
    { echo "$ext: the line does not say the disk is full: $(cat "$work/err")"; fail=1; }
  printf '%s' "$keep" | cmp -s - "$work/disk/out.$ext" || { echo "$ext: OUT was changed"; fail=1; }
  left=$(ls -A "$work/disk" | grep -v -x -e filler -e "out.$ext")
  [ -z "$left" ] || { echo "$ext: left behind: $left"; fail=1; }

  # IN given as OUT on the full disk stays as it was.
  rm -f "$work/disk/"*
  convert "$sample" "$work/in.$ext"
  cp "$work/in.$ext" "$work/disk/in.$ext"
  dd if=/dev/zero of="$work/disk/filler" bs=4k 2>/dev/null
  rm -f "$work/disk/filler"
  dd if=/dev/zero of="$work/disk/filler" bs=4k count=$(( $(df -k --output=avail "$work/disk" | tail -1) / 4 - 2 )) 2>/dev/null
  timeout 120 "$run" "$bin/fxhost.exe" "$work/disk/in.$ext" "$work/disk/in.$ext" --quiet >/dev/null 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] || { echo "$ext in place: expected status 2 on a full disk, got $status"; fail=1; }
  cmp -s "$work/in.$ext" "$work/disk/in.$ext" || { echo "$ext in place: IN was changed"; fail=1; }
  left=$(ls -A "$work/disk" | grep -v -x -e filler -e "in.$ext")
  [ -z "$left" ] || { echo "$ext in place: left behind: $left"; fail=1; }
done
[ $fail -eq 0 ] && echo "the full disk and the FIFO: all passed"
exit $fail
