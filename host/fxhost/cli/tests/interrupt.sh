#!/usr/bin/env bash
# Ctrl+C during a run: the host's callback asks the plug-in to stop, the exit
# status is 130 and no output file appears. Args: wine-run.sh, bin folder, sample.
set -u
run=$1 bin=$2 sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The host waits in its second progress call until the interrupt arrives.
"$run" "$bin/fxhost.exe" "$sample" "$work/out.png" --trace-progress --hold-at-call 1 \
  >"$work/stdout" 2>"$work/stderr" &
pid=$!
for _ in $(seq 600); do
  grep -q '^progress 1 ' "$work/stdout" 2>/dev/null && break
  sleep 0.1
done
kill -INT "$pid"
wait "$pid"
status=$?
fail=0
[ "$status" -eq 130 ] || { echo "expected exit status 130, got $status"; fail=1; }
[ ! -e "$work/out.png" ] || { echo "an output file was written"; fail=1; }
ls "$work" | grep -q fxhost-tmp && { echo "a temporary file stayed behind"; fail=1; }
grep -q 'stopped; no output written' "$work/stderr" || { echo "stderr: $(cat "$work/stderr")"; fail=1; }
exit $fail
