# run-host.sh: the last step of both launchers, sourced by them. The array
# 'host' holds the command that starts fxhost.exe; run_host hands it the
# arguments and returns the host's exit status. The effect window needs an X
# display: without one, a panel --screenshot runs on Xvfb and any other panel
# run is refused (its --help needs no display).
#
# Ctrl+C. The host stops cleanly once its own handler is in place, and says
# so by creating the file named in ENGRAVE_READY_FILE. A stop that comes
# earlier would end it through Wine's default handler with status 0, so the
# launcher keeps the stop itself: the host is told once it is ready, one not
# ready five seconds after the stop is ended, and a host that never got ready
# ends the launcher with 130 whatever Wine said.
# The host runs as a child, never by exec, so the launcher is there to do it.
#
# File names. Wine reads them in the locale's character type; a caller whose
# locale is not UTF-8 (LC_ALL=C, say) keeps its other categories and Wine
# gets that locale's UTF-8 form, or C.UTF-8.
#
# The Wine server. Under ./engrave it stays ENGRAVE_WINESERVER_SECONDS
# (engrave_keep_seconds unless set; 0: not at all) after the last run, so that
# the next run need not start it again; a release's launcher keeps it only when
# that is set. Ten minutes: a run every few minutes starts as fast as one right
# after another, for what docs/performance.md tells an idle machine pays.
engrave_keep_seconds=600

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

# Runs a command detached from the caller: its own session, its standard
# streams on /dev/null (or 'out' for standard output) and no other descriptor,
# so that nothing it starts holds the caller's pipes or takes its Ctrl+C.
detached() {
  local out=$1; shift
  (
    local fd
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      [ "$fd" -gt 2 ] 2>/dev/null && eval "exec $fd>&-"
    done
    exec setsid -w "$@" </dev/null >"$out" 2>/dev/null
  ) &
}

# The process runs and is not a zombie (one whose parent is gone may stay so).
alive() {
  local stat
  [ -n "$1" ] && { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Sets 'desktop' to the pid of the prefix's newest desktop process
# (explorer.exe /desktop), or to nothing: one of a server just ended may still
# be on its way out. No command or process substitution (see run_child).
desktop_of() {
  local prefix=$1 pid stat fields newest=-1 list=$1/.engrave-desktops.$$
  desktop=''
  pgrep -f '^C:\\windows\\system32\\explorer.exe /desktop' >"$list" 2>/dev/null || :
  [ -f "$list" ] || return 0
  while read -r pid; do
    alive "$pid" &&
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" &&
      { read -r stat <"/proc/$pid/stat"; } 2>/dev/null || continue
    # The start time is the 22nd field, the 20th after the command's name.
    read -ra fields <<<"${stat##*) }"
    [ "${fields[19]:-0}" -gt "$newest" ] && { newest=${fields[19]}; desktop=$pid; }
  done <"$list"
  rm -f "$list"
  return 0
}

# Keeps the prefix's Wine server, and its desktop, for 'seconds' after the last
# run, once the prefix is ready (the marker file exists: preparing one waits
# for its server to end). A keeper holds them: a Wine command prompt, started
# detached with the run's display beside one detached run of Wine's rundll32
# (which start the server's services and the desktop, so that none of them
# inherits the caller's streams); the prompt reads comments from a timer until no run
# has touched the keeper's record for 'seconds'. Without it the desktop closes a
# second after each run and the next run pays for a new one.
#
# A desktop draws on the display it was started with: a run for another
# display (or none) ends the keeper and waits for its desktop to close before
# starting its own. A desktop that other programs still use stays, and the
# window says so if it cannot be opened. 'wine' is the command that runs a
# Windows program.
# Ends the prefix's keeper when its desktop draws on another display than
# 'display' (as keep_wine_server records it), and waits for that desktop to
# close; false when it stays (other programs use it).
end_other_keeper() {
  local record=$1/.engrave-keeper display=$2 pid='' owner='' shown='' desktop='' i
  [ -f "$record" ] && { read -r pid owner shown desktop <"$record"; } 2>/dev/null
  alive "$desktop" && [ "$shown" != "$display" ] || return 0
  # The record, no longer the keeper's, ends it.
  echo "0 none $shown $desktop" >"$record"
  for ((i = 0; i < 250; i++)); do
    alive "$desktop" || return 0
    sleep 0.02
  done
  return 1
}

keep_wine_server() {
  local prefix=$1 marker=$2 seconds=$3
  shift 3
  local record=$prefix/.engrave-keeper display=-${DISPLAY:-} id=$$.${EPOCHREALTIME:-$RANDOM}
  local pid='' owner='' shown='' desktop='' i
  # A desktop kept for another display is ended whether or not this run keeps one.
  case "$seconds" in ''|*[!0-9]*|0) end_other_keeper "$prefix" "$display" || :; return 0 ;; esac
  [ -e "$marker" ] || return 0
  [ -f "$record" ] && { read -r pid owner shown desktop <"$record"; } 2>/dev/null
  if alive "$desktop"; then
    if [ "$shown" = "$display" ] && alive "$pid"; then
      # The run is told by the record's time: its line written again over
      # itself, unchanged (touch would cost a process).
      printf '%s %s %s %s\n' "$pid" "$owner" "$shown" "$desktop" 1<>"$record"
      return 0
    fi
    end_other_keeper "$prefix" "$display" || return 0
  fi
  WINEPREFIX=$prefix detached /dev/null wineserver -p2
  wait $! 2>/dev/null
  # The timer writes a comment a second: once the prompt has ended, the
  # write fails and ends the timer.
  export -f alive
  detached /dev/null bash -c '
    record=$1 seconds=$2 id=$3; shift 3
    while sleep 1; do
      { read -r _ owner _ desktop <"$record"; } 2>/dev/null && [ "$owner" = "$id" ] || exit 0
      [ $(( $(date +%s) - $(stat -c %Y "$record") )) -lt "$seconds" ] || exit 0
      [ -z "$desktop" ] || alive "$desktop" || exit 0
      printf "rem\r\n" || exit 0
    done | "$@" cmd' keeper "$record" "$seconds" "$id" "$@"
  pid=$!
  export -nf alive
  echo "$pid $id $display" >"$record"
  # One run that asks for the desktop window starts the services and the
  # desktop, which the prompt then keeps. The host's own start no longer
  # does (it loads USER32 only when it needs it), so Wine's rundll32 asks.
  detached /dev/null "$@" rundll32 user32.dll,GetDesktopWindow
  wait $! 2>/dev/null
  desktop_of "$prefix"
  { read -r _ owner _ <"$record"; } 2>/dev/null && [ "$owner" = "$id" ] &&
    echo "$pid $id $display $desktop" >"$record"
  return 0
}

# Runs the command as a child and returns its status, keeping Ctrl+C as the
# top of this file says. While the INT trap is set nothing here runs a command
# or process substitution: when bash 5.2 sees the child of one die of SIGINT it may fail to
# parse the trap ("interrupt trap: unexpected EOF") and resend itself SIGINT
# for ever.
run_child() {
  local ready_dir status=0 child told=0 waited=0
  # A stop that came before this point (the build check, starting the server)
  # is kept: nothing is started then.
  : "${interrupted:=0}"
  trap 'interrupted=1' INT
  if [ "$interrupted" = 1 ]; then
    echo "engrave: stopped; no output written" >&2
    return 130
  fi
  # The ready file: this launcher's in the user's own folder of them, made
  # once (no process for it on later runs), or else in a new folder of its own.
  local tries name ready mine=${TMPDIR:-/tmp}/engrave-ready.${UID:-0}
  ready_dir=''
  if { [ -d "$mine" ] || mkdir -m 700 "$mine" 2>/dev/null; } && [ -O "$mine" ] && [ ! -L "$mine" ]
  then
    # A name no other run has (a run ended by SIGKILL may have left its own).
    for ((tries = 0; tries < 100; tries++)); do
      ready=$mine/$$.$RANDOM
      [ -e "$ready" ] || break
    done
  else
    for ((tries = 0; tries < 100; tries++)); do
      name=${TMPDIR:-/tmp}/engrave-ready.$$.$RANDOM
      mkdir -m 700 "$name" 2>/dev/null && { ready_dir=$name; break; }
    done
    if [ -z "$ready_dir" ]; then
      echo "engrave: cannot make a folder in ${TMPDIR:-/tmp}" >&2
      return 2
    fi
    ready=$ready_dir/ready
  fi
  ENGRAVE_READY_FILE=$ready "$@" <&0 &
  child=$!
  while :; do
    if [ "$interrupted" = 1 ] && [ "$told" = 0 ]; then
      if [ -e "$ready" ]; then
        kill -INT "$child" 2>/dev/null || true
        told=1
      elif [ "$waited" -ge 250 ]; then
        # Five seconds and still not ready (Wine's start hung on the stop, say):
        # nothing is written before then, so it is ended.
        kill -TERM "$child" 2>/dev/null || true
        told=1
      elif kill -0 "$child" 2>/dev/null; then
        sleep 0.02
        waited=$((waited + 1))
        continue
      fi
    fi
    wait "$child" && status=0 || status=$?
    kill -0 "$child" 2>/dev/null || break
  done
  wait "$child" 2>/dev/null && status=0 || { local s=$?; [ "$s" = 127 ] || status=$s; }
  # A host that ran at all made the ready file: one that ended without it and
  # with status 0 was ended by Wine's own handler, on a Ctrl+C that Wine's
  # console (the terminal in raw mode) gave the host alone.
  if [ ! -e "$ready" ] && { [ "$interrupted" = 1 ] || [ "$status" = 0 ]; }; then
    # The host ended before it could tell the stop (Wine's own handler, or
    # the TERM above): it wrote nothing, and the line is the launcher's.
    echo "engrave: stopped; no output written" >&2
    status=130
  fi
  # Removed beside the caller's next step, holding none of its streams.
  if [ -n "$ready_dir" ]; then
    rm -rf "$ready_dir"
  else
    rm -f "$ready" </dev/null >/dev/null 2>&1 &
  fi
  return "$status"
}

run_host() {
  utf8_character_type
  local wine=("${host[@]:0:${#host[@]}-1}") kept marker seconds
  if [ -n "${ENGRAVE_WINEPREFIX:-}" ]; then
    kept=$ENGRAVE_WINEPREFIX marker=$ENGRAVE_WINEPREFIX/.engrave-ready
    seconds=${ENGRAVE_WINESERVER_SECONDS:-$engrave_keep_seconds}
  else
    kept=${WINEPREFIX:-$HOME/.wine} marker=${WINEPREFIX:-$HOME/.wine}/system.reg
    seconds=${ENGRAVE_WINESERVER_SECONDS:-0}
  fi
  if [ "${1:-}" = panel ] && [ -z "${DISPLAY:-}" ]; then
    case " $* " in
      *" --help "*|*" -h "*) ;;
      *" --screenshot "*|*" --screenshot="*)
        # Its display is Xvfb's and goes with the run: no server is kept for
        # it, a desktop kept for another display is ended first, and Xvfb
        # waits for the server (and the desktop that draws on it) to end.
        end_other_keeper "$kept" xvfb || :
        run_child xvfb-run -a -s "-screen 0 1280x1024x24" bash -c \
          '"$@"; status=$?; WINEPREFIX=$0 wineserver -w; exit $status' \
          "$kept" "${host[@]}" "$@"
        return ;;
      *) echo "engrave: panel needs an X display (DISPLAY is not set)" >&2; return 2 ;;
    esac
  fi
  keep_wine_server "$kept" "$marker" "$seconds" "${wine[@]}"
  run_child "${host[@]}" "$@"
}
