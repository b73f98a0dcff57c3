#!/usr/bin/env bash
# The test prefix for a whole CTest run. "up" boots it once and starts its Wine
# server and services apart from every test's output, kept between tests, so that
# no test pays for a cold start or waits for a server it started to exit; "down"
# ends them after the last test. Args: up|down, the prefix, the project root.
set -eu
action=$1 prefix=$2 root=$3
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case $action in
  up)
    "$root/scripts/wineprefix.sh" "$prefix"
    # The server and its services outlive this script: they take none of its
    # descriptors (a caller's lock or pipe would be held for minutes).
    for fd in /proc/$$/fd/*; do
      fd=${fd##*/}
      [ "$fd" -gt 2 ] 2>/dev/null && eval "exec $fd>&-"
    done
    # A server left by an earlier run holds a desktop on that run's display,
    # which may be gone: end it, and start one for this run's display.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    wineserver -p300 </dev/null >/dev/null 2>&1 || true
    wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  down)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac
