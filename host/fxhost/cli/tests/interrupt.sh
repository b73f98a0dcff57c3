#!/usr/bin/env bash
# Ctrl+C during a run: the host's callback asks the plug-in to stop, the exit
# status is 130 and no output file appears. Args: wine-run.sh, bin folder, sample.
run=$1 bin=$2 sample=$3
. "$(dirname "$0")/testlib.sh"
# The host waits in its second progress call until the interrupt arrives.
"$run" "$bin/fxhost.exe" "$sample" "$work/out.png" --trace-progress --hold-at-call 1 \
  >"$work/stdout" 2>"$work/stderr" &
pid=$!
wait_for_line '^progress 1 ' "$work/stdout"
kill -INT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 130 ] || { echo "expected exit status 130, got $status"; fail=1; }
[ ! -e "$work/out.png" ] || { echo "an output file was written"; fail=1; }
left=$(temporaries "$work")
[ -z "$left" ] || { echo "a temporary file stayed behind: $left"; fail=1; }
grep -q 'stopped; no output written' "$work/stderr" || { echo "stderr: $(cat "$work/stderr")"; fail=1; }
exit $fail
