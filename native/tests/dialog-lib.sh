# Sourced by the GIMP dialog tests, in their work folder: a display, and the
# waits on the state the plug-in reports in ./state (ENGRAVE_GIMP_STATE:
# where its controls lie and its values) while GIMP, pid $gimp, logs into
# gimp.log. Never a wait for a time.

# own_display: an Xvfb of the test's own (pid in $xvfb) when there is no DISPLAY.
own_display() {
  [ -z "${DISPLAY:-}" ] || return 0
  mkfifo ready
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>ready </dev/null >/dev/null 2>&1 &
  xvfb=$!
  read -r number <ready
  export DISPLAY=:$number
}

# wait_for TEST WHAT: waits (up to two minutes) until the shell test TEST holds,
# trying again every tenth of a second; fails saying WHAT when GIMP ends first.
wait_for() {
  local i
  for ((i = 0; i < 1200; i++)); do
    eval "$1" && return 0
    kill -0 "$gimp" 2>/dev/null || { tail -40 gimp.log >&2; echo "FAIL: GIMP ended" >&2; exit 1; }
    sleep 0.1
  done
  echo "FAIL: never $2; the dialog said:" >&2
  cat state >&2 || :
  exit 1
}
# wait_state LINE: until the plug-in's state holds LINE.
wait_state() { state_line=$1; wait_for 'grep -qx "$state_line" state 2>/dev/null' "'$1'"; }
# at NAME: where the control NAME lies, as xdotool's mousemove takes it.
at() { awk -v n="$1" '$1 == n { print $2, $3 }' state; }
