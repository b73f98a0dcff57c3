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

# focus_window NAME: waits for the visible window whose name matches NAME and
# gives it the keyboard (with no window manager no click does); prints its id.
focus_window() {
  local id
  id=$(xdotool search --sync --onlyvisible --name "$1" | head -1)
  xdotool windowfocus --sync "$id"
  echo "$id"
}

# choose DIRECTION DEPTH SAID: clicks DIRECTION's picture button, then types
# DEPTH over Depth's number (selected by a triple click; Tab commits it),
# waiting after each for the state to say so (SAID: DIRECTION as the state
# names it).
choose() {
  local depth
  depth=$(awk '$1 == "values" { print $3 }' state)
  xdotool mousemove $(at "$1") click 1
  wait_state "values $3 $depth"
  xdotool mousemove $(at depth) click --repeat 3 1
  xdotool type --delay 50 "$2"
  xdotool key Tab
  wait_state "values $3 $2"
}

# search_action IMAGE TEXT WHAT: GIMP 3's action search ("/") on the image
# window named IMAGE, TEXT typed, and Return once the popup's list shows
# something found (WHAT, for a failure) to run the first action found.
search_action() {
  local search
  focus_window "$1" >/dev/null
  xdotool key slash
  wait_for "xdotool search --onlyvisible --name '^Search Actions$' >/dev/null" "the action search"
  search=$(focus_window '^Search Actions$')
  xdotool type --delay 30 "$2"
  # The list below the entry grows the popup when something is found.
  wait_for '[ "$(xdotool getwindowgeometry "$search" | awk "/Geometry/ { split(\$2, g, \"x\"); print g[2] }")" -gt 100 ]' \
    "$3 found by the action search"
  xdotool key Return
}
