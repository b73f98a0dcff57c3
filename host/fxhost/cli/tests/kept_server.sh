#!/usr/bin/env bash
# The Wine server that ./engrave keeps for the next run, in a new prefix of its
# own: output captured through a pipe (standard error and output, a single run
# and a batch, and Python's subprocess.run) reaches its end while the kept
# server still runs, since nothing the server starts holds the caller's pipe;
# a run without a display, then the window with one, opens the window, also
# when the window's run keeps no server; and when the window cannot be opened
# (the desktop of a run without a display is still in use) the host says why
# on one line. The launcher runs this build's host as it is. Needs an X
# display. Args: source dir, build dir, sample PNG.
src=$1 build=$2 sample=$3
. "$(dirname "$0")/testlib.sh"
prefix=$work/prefix
at_exit 'rm -f "$prefix/.engrave-keeper"; [ ! -d "$prefix" ] || WINEPREFIX=$prefix wineserver -k 2>/dev/null'
[ -n "${DISPLAY:-}" ] || { echo "FAILED: no X display"; exit 1; }
export ENGRAVE_BUILD=no ENGRAVE_BUILD_DIR=$build ENGRAVE_WINEPREFIX=$prefix
unset ENGRAVE_WINESERVER_SECONDS
mkdir -p "$work/in"
cp "$sample" "$work/in/a.png"
cp "$sample" "$work/in/b.png"

# The prefix's server runs: its folder is named for the prefix's device and inode.
server_runs() {
  local suffix pid
  suffix=server-$(printf '%x-%x' $(stat -c '%d %i' "$prefix"))
  for pid in $(pgrep -x wineserver32; pgrep -x wineserver64; pgrep -x wineserver); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in */"$suffix") return 0 ;; esac
  done
  return 1
}
# Ends the prefix's server, and with it what it keeps.
end_server() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null
  for _ in $(seq 500); do server_runs || return 0; sleep 0.02; done
}

# Each form starts with no server running; the first one with the new prefix.
captured() {
  local name=$1; shift
  local status
  status=$("$@" | { cat >"$work/captured"; server_runs && echo running || echo gone; })
  if [ "$status" != running ] || ! grep -q "$expect" "$work/captured"; then
    echo "FAILED: $name: the pipe ended with the server $status; output: $(cat "$work/captured")"
    fail=1
  fi
  end_server
}
expect='^wrote '
captured "standard error and output" bash -c '"$1/engrave" "$2/in/a.png" "$2/o.png" 2>&1' - "$src" "$work"
captured "standard output" "$src/engrave" "$work/in/a.png" "$work/o.png"
expect='^engraved 2 of 2 files'
captured "a batch's standard output" "$src/engrave" "$work/in" --out-dir "$work/out"
expect='^captured 0 wrote'
captured "Python's subprocess.run" python3 -c '
import subprocess, sys
run = subprocess.run(sys.argv[1:], capture_output=True, text=True)
print("captured", run.returncode, run.stdout.strip())' "$src/engrave" "$work/in/a.png" "$work/o.png"

# The window after a run without a display, the window's run keeping the
# none or keeping the server as the other did.
for keep in 0 ""; do
  end_server
  (unset DISPLAY; "$src/engrave" "$work/in/a.png" "$work/o.png" --quiet)
  rm -f "$work/shot.png"
  ENGRAVE_WINESERVER_SECONDS=$keep "$src/engrave" panel "$work/in/a.png" \
    --screenshot "$work/shot.png" 2>"$work/stderr"
  status=$?
  if [ "$status" -ne 0 ] || [ ! -s "$work/shot.png" ]; then
    echo "FAILED: the window after a run without a display (keep '${keep}'):" \
         "status $status, $(cat "$work/stderr")"
    fail=1
  fi
done

# A run without a display that is still going keeps its desktop: the window
# cannot be opened and says why.
(unset DISPLAY; exec "$src/engrave" "$work/in/a.png" "$work/held.png" --hold-in read \
  >"$work/held" 2>&1) &
held=$!
wait_for_line '^holding in read' "$work/held"
"$src/engrave" panel "$work/in/a.png" --screenshot "$work/shot2.png" 2>"$work/stderr"
status=$?
if [ "$status" -ne 2 ] || [ "$(wc -l <"$work/stderr")" -ne 1 ] ||
   ! grep -q '^engrave: the window cannot be opened: ' "$work/stderr"; then
  echo "FAILED: a window that cannot be opened: status $status, stderr: $(cat "$work/stderr")"
  fail=1
fi
end_server
wait "$held" 2>/dev/null
held=

# Without a display the launcher runs a screenshot on Xvfb, however the option is written.
(unset DISPLAY; "$src/engrave" panel "$work/in/a.png" --screenshot="$work/shot3.png" 2>"$work/stderr")
status=$?
if [ "$status" -ne 0 ] || [ ! -s "$work/shot3.png" ]; then
  echo "FAILED: --screenshot=FILE without a display: status $status, $(cat "$work/stderr")"
  fail=1
fi
end_server
exit $fail
