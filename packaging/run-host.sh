# run-host.sh: the last step of both launchers, sourced by them. The array
# 'host' holds the command that starts fxhost.exe; run_host hands it the
# arguments and returns the host's exit status. The effect window needs an X
# display: without one, a panel --screenshot runs on Xvfb and any other panel
# run is refused (its --help needs no display).
#
# Ctrl+C. The host stops cleanly once its own handler is in place, and says
# so by creating the file named in ENGRAVE_READY_FILE. A stop that comes
# earlier would end it through Wine's default handler with status 0, so the
# launcher keeps the stop itself: the host is told once it is ready, and a
# host that never got ready ends the launcher with 130 whatever Wine said.
# The host runs as a child, never by exec, so the launcher is there to do it.
#
# File names. Wine reads them in the locale's character type; a caller whose
# locale is not UTF-8 (LC_ALL=C, say) keeps its other categories and Wine
# gets that locale's UTF-8 form, or C.UTF-8.
#
# The Wine server. Under ./engrave it stays ENGRAVE_WINESERVER_SECONDS (60
# unless set; 0: not at all) after the last run, so that the next run need not
# start it again; a release's launcher keeps it only when that is set.

is_utf8_locale() {
  case "$1" in
    *.[Uu][Tt][Ff]-8|*.[Uu][Tt][Ff]8|*.[Uu][Tt][Ff]-8@*|*.[Uu][Tt][Ff]8@*) return 0 ;;
  esac
  return 1
}

utf8_character_type() {
  local current=${LC_ALL:-${LC_CTYPE:-${LANG:-}}}
  is_utf8_locale "$current" && return 0
  local base=${current%%[.@]*} want=C.UTF-8
  if [ -n "$base" ] && [ "$base" != C ] && [ "$base" != POSIX ] &&
     locale -a 2>/dev/null | grep -qix "$base\.utf-\?8"; then
    want=$base.UTF-8
  fi
  if [ -n "${LC_ALL:-}" ]; then
    # LC_ALL outranks every category: each one gets its value instead.
    local category
    for category in LC_COLLATE LC_MESSAGES LC_MONETARY LC_NUMERIC LC_TIME; do
      export "$category=$LC_ALL"
    done
    unset LC_ALL
  fi
  export LC_CTYPE=$want
}

# Starts the prefix's server to stay after its last client, once the prefix
# is ready (the marker file exists): preparing one waits for its server to end.
keep_wine_server() {
  local prefix=$1 marker=$2 seconds=${ENGRAVE_WINESERVER_SECONDS:-60}
  case "$seconds" in ''|*[!0-9]*|0) return 0 ;; esac
  [ -e "$marker" ] || return 0
  WINEPREFIX=$prefix wineserver -p"$seconds" >/dev/null 2>&1 || true
}

# Runs the command as a child and returns its status, keeping Ctrl+C as the
# top of this file says.
run_child() {
  local ready_dir status=0 child told=0
  # A stop that came before this point (the build check, starting the server)
  # is kept: nothing is started then.
  : "${interrupted:=0}"
  trap 'interrupted=1' INT
  if [ "$interrupted" = 1 ]; then
    echo "engrave: stopped; no output written" >&2
    return 130
  fi
  ready_dir=$(mktemp -d)
  ENGRAVE_READY_FILE=$ready_dir/ready "$@" <&0 &
  child=$!
  while :; do
    if [ "$interrupted" = 1 ] && [ "$told" = 0 ]; then
      if [ -e "$ready_dir/ready" ]; then
        kill -INT "$child" 2>/dev/null || true
        told=1
      elif kill -0 "$child" 2>/dev/null; then
        sleep 0.02
        continue
      fi
    fi
    wait "$child" && status=0 || status=$?
    kill -0 "$child" 2>/dev/null || break
  done
  wait "$child" 2>/dev/null && status=0 || { local s=$?; [ "$s" = 127 ] || status=$s; }
  if [ "$interrupted" = 1 ] && [ ! -e "$ready_dir/ready" ]; then
    status=130
  fi
  rm -rf "$ready_dir"
  return "$status"
}

run_host() {
  utf8_character_type
  if [ -n "${ENGRAVE_WINEPREFIX:-}" ]; then
    keep_wine_server "$ENGRAVE_WINEPREFIX" "$ENGRAVE_WINEPREFIX/.engrave-ready"
  elif [ -n "${ENGRAVE_WINESERVER_SECONDS:-}" ]; then
    keep_wine_server "${WINEPREFIX:-$HOME/.wine}" "${WINEPREFIX:-$HOME/.wine}/system.reg"
  fi
  if [ "${1:-}" = panel ] && [ -z "${DISPLAY:-}" ]; then
    case " $* " in
      *" --help "*|*" -h "*) ;;
      *" --screenshot "*) run_child xvfb-run -a -s "-screen 0 1280x1024x24" "${host[@]}" "$@"
                          return ;;
      *) echo "engrave: panel needs an X display (DISPLAY is not set)" >&2; return 2 ;;
    esac
  fi
  run_child "${host[@]}" "$@"
}
