#!/usr/bin/env bash
# The cost of a small run by the time since the last one: back to back, after
# a 5 s pause and after a 150 s pause, in a prefix of the bench's own, the
# median of the repeats; then how long the kept Wine server stays after a run
# and what it holds meanwhile (its processes, their memory, their CPU while
# idle). The runs take the sample photograph to PNG.
# Usage: scripts/bench-pause.sh [repeats]   (ENGRAVE=launcher to time another;
# ENGRAVE_WINESERVER_SECONDS as the launcher takes it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeats=${1:-3}
engrave=${ENGRAVE:-$root/engrave}
build=${ENGRAVE_BUILD_DIR:-$root/build}
[ -x "$build/bin/fxhost.exe" ] || "$root/engrave" --version >/dev/null
. "$root/scripts/benchlib.sh"
. "$root/packaging/run-host.sh"
work=$(mktemp -d)
prefix=$work/prefix
trap 'rm -f "$prefix/.engrave-keeper"; WINEPREFIX=$prefix wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
# The launcher runs the built host as it is, in the bench's prefix.
export ENGRAVE_BUILD=no ENGRAVE_BUILD_DIR=$build ENGRAVE_WINEPREFIX=$prefix
keep=${ENGRAVE_WINESERVER_SECONDS:-$engrave_keep_seconds}

run() { "$engrave" "$root/samples/coffee.png" "$work/out.png" --quiet; }
run
: >"$work/now"; : >"$work/5"; : >"$work/150"
for _ in $(seq "$repeats"); do
  run
  seconds run >>"$work/now"
  sleep 5; seconds run >>"$work/5"
  sleep 150; seconds run >>"$work/150"
done
printf '| back to back | after 5 s | after 150 s |\n|---|---|---|\n'
printf '| %.2f s | %.2f s | %.2f s |\n' "$(median <"$work/now")" "$(median <"$work/5")" \
  "$(median <"$work/150")"

# What stays of the last run: the processes of the prefix started apart from
# this script (the server, Wine's services, the desktop, the keeper), a minute
# of their CPU and their memory, proportional set size (shared pages split
# among their users) and resident.
kept() {
  local pid session
  read -r session < <(ps -o sid= $$)
  for pid in $(pgrep -d ' ' .); do
    [ "$(ps -o sid= "$pid" 2>/dev/null | tr -d ' ')" != "$session" ] &&
      tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" |
        grep -qxE "(ENGRAVE_)?WINEPREFIX=$prefix" && echo "$pid"
  done
  return 0
}
# Their CPU ticks, with those of the children they have waited for (the
# keeper's timer runs a sleep, a date and a stat a second).
ticks() { local pid; for pid in "$@"; do awk '{ print $14 + $15 + $16 + $17 }' "/proc/$pid/stat" 2>/dev/null; done |
          awk '{ t += $1 } END { print t + 0 }'; }
pids=$(kept)
if [ -z "$pids" ]; then
  echo "kept after a run: nothing (ENGRAVE_WINESERVER_SECONDS=$keep)"
  exit 0
fi
# shellcheck disable=SC2086
before=$(ticks $pids); sleep 60; after=$(ticks $pids)
pss=0 rss=0 count=0
for pid in $pids; do
  [ -r "/proc/$pid/smaps_rollup" ] || continue
  count=$((count + 1))
  pss=$((pss + $(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup")))
  rss=$((rss + $(awk '/^Rss:/ { print $2 }' "/proc/$pid/smaps_rollup")))
done
echo "kept after a run: ${keep} s (ENGRAVE_WINESERVER_SECONDS); meanwhile $count processes," \
     "$((pss / 1024)) MB proportional, $((rss / 1024)) MB resident," \
     "$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }') s" \
     "of CPU in an idle minute"
# shellcheck disable=SC2086
ps -o pid=,rss=,args= -p "$(echo $pids | tr ' ' ,)" | cut -c1-90 | sed 's/^/  /'
