#!/usr/bin/env bash
# With no network (a network namespace of its own) and no root yet,
# scripts/trixie-root.sh fails at once with one line that names the mirror it
# could not reach, and leaves the system's apt configuration as it was.
# Usage: offline.sh ENGRAVE_ROOT
set -euo pipefail
tree=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sources() { cat /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null | sha256sum || :; }
before=$(sources)
status=0
ENGRAVE_TRIXIE_DIR=$dir/trixie timeout 120 unshare --net bash "$tree/scripts/trixie-root.sh" \
  2>"$dir/err" >/dev/null || status=$?
cat "$dir/err"
[ "$status" = 1 ] || { echo "FAIL: exit status $status, not 1" >&2; exit 1; }
reason=$(grep -v '^trixie-root: fetching\|^trixie-root: making\|^trixie-root: installing' "$dir/err")
[ "$(wc -l <<<"$reason")" = 1 ] && grep -q '^trixie-root: cannot reach the package mirror [a-z]*://' <<<"$reason" ||
  { echo "FAIL: not one line naming the mirror" >&2; exit 1; }
[ ! -e "$dir/trixie/root/.engrave-made" ] || { echo "FAIL: a root was made" >&2; exit 1; }
[ "$before" = "$(sources)" ] ||
  { echo "FAIL: the system's apt sources changed" >&2; exit 1; }
echo "one line: $reason"
