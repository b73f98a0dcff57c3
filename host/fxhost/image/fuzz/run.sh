#!/usr/bin/env bash
# Runs one fuzz target for SECONDS on a corpus folder of its own (made afresh)
# and the seeds; a finding goes to artifacts/ beside the corpus, with the
# command that reproduces it.
# Usage: run.sh TARGET SECONDS CORPUS SEEDS [libFuzzer options]
set -euo pipefail
target=$1 seconds=$2 corpus=$3 seeds=$4
shift 4
artifacts=$(dirname "$corpus")/artifacts
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
"$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/$(basename "$target")-" "$@" \
  "$corpus" "$seeds" || status=$?
if [ "$status" != 0 ]; then
  echo "run.sh: a finding; to run it again:" >&2
  ls -t "$artifacts/$(basename "$target")-"* 2>/dev/null | head -n 1 | sed "s|^|  $target |" >&2
fi
exit $status
