#!/usr/bin/env bash
# The ./engrave launcher around the host: Ctrl+C at every moment of a run
# (build check, start, read, effect, write) ends with status 130, leaves an
# existing OUT as it was and no temporary file; and under LC_ALL=C names with
# blanks, Japanese and emoji reach their files. The launcher runs in a build
# tree of its own that points at this one, with a cmake that builds nothing
# (or holds, for the build check). Args: source dir, build dir, sample PNG.
set -u
src=$1 build=$2 sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
mkdir -p "$work/build" "$work/fake" "$work/out"
ln -s "$build/wine-run.sh" "$work/build/wine-run.sh"
ln -s "$build/bin" "$work/build/bin"
ln -s "$build/wineprefix" "$work/build/engrave-prefix"
cat >"$work/fake/cmake" <<'EOF'
#!/bin/sh
[ -n "${HOLD_BUILD:-}" ] && sleep 30
exit 0
EOF
chmod +x "$work/fake/cmake"
export ENGRAVE_BUILD_DIR=$work/build PATH=$work/fake:$PATH ENGRAVE_WINESERVER_SECONDS=0
# A photograph large enough that reading, engraving and writing take a while
# (the 600x400 sample alone now runs within the 0.15 s of the latest stop).
convert "$sample" -resize 4000x3000! "$work/big-in.png"
"$build/wine-run.sh" "$build/bin/fxhost.exe" "$work/big-in.png" "$work/big.png" --quiet
big=$work/big.png
cp "$sample" "$work/out/out.png"
cp "$sample" "$work/before.png"

# Starts the launcher as a terminal would (its own process group, Ctrl+C not
# ignored), waits for 'ready' to hold, sends SIGINT to the group (or to the
# launcher alone) and checks what is left.
stop_at() {
  local moment=$1 target=$2 wait_for=$3 delay=$4; shift 4
  find "$work/out" -mindepth 1 ! -name out.png -delete
  cp "$work/before.png" "$work/out/out.png"
  : >"$work/stdout"
  perl -e '$SIG{INT} = "DEFAULT"; setpgrp(0, 0); exec @ARGV or die' \
    "$src/engrave" "$@" >"$work/stdout" 2>"$work/stderr" &
  local pid=$!
  # The group exists once perl has made it.
  for _ in $(seq 200); do kill -0 -- "-$pid" 2>/dev/null && break; sleep 0.005; done
  if [ -n "$wait_for" ]; then
    for _ in $(seq 600); do
      grep -q "$wait_for" "$work/stdout" 2>/dev/null && break
      sleep 0.05
    done
  fi
  sleep "$delay"
  if [ "$target" = group ]; then kill -INT -- "-$pid"; else kill -INT "$pid"; fi
  # A stopped run ends at once; one that has not within two minutes (a busy
  # machine included) fails here rather than holding the suite.
  for _ in $(seq 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAILED: Ctrl+C at $moment ($target): still running after 120 s"
    ps -eo pid,pgid,stat,pcpu,etime,args | awk -v group="$pid" '$2 == group' | sed 's/^/  /'
    kill -KILL -- "-$pid" 2>/dev/null
    fail=1
  fi
  wait "$pid"
  local status=$?
  local left
  left=$(ls -A "$work/out" | grep -v '^out.png$')
  if [ "$status" -ne 130 ] || ! cmp -s "$work/before.png" "$work/out/out.png" || [ -n "$left" ]; then
    echo "FAILED: Ctrl+C at $moment ($target): status $status, left: ${left:-nothing}," \
         "out.png $(cmp -s "$work/before.png" "$work/out/out.png" && echo kept || echo changed)"
    sed 's/^/  stderr: /' "$work/stderr"
    fail=1
  fi
}

# No stamp: the launcher checks the build, and the check is stopped; a
# stopped build leaves no stamp, and the next check makes one.
rm -f "$work/build/.engrave-sources"
export HOLD_BUILD=1
stop_at "the build check" group "" 0.5 "$big" "$work/out/out.png"
unset HOLD_BUILD
[ ! -e "$work/build/.engrave-sources" ] || { echo "FAILED: a stamp after a stopped build"; fail=1; }
stop_at "reading after a build check" group "^holding in read" 0 "$big" "$work/out/out.png" \
  --hold-in read
[ -f "$work/build/.engrave-sources" ] || { echo "FAILED: no stamp after a build"; fail=1; }
for delay in 0 0.03 0.08 0.15; do
  stop_at "the start, $delay s" group "" "$delay" "$big" "$work/out/out.png"
  stop_at "the start, $delay s" launcher "" "$delay" "$big" "$work/out/out.png"
done
for target in group launcher; do
  stop_at "reading" $target "^holding in read" 0 "$big" "$work/out/out.png" --hold-in read
  stop_at "the effect" $target "^progress 1 " 0 "$big" "$work/out/out.png" --trace-progress \
    --hold-at-call 1
  stop_at "writing" $target "^holding in write" 0 "$big" "$work/out/out.png" --hold-in write
  stop_at "a batch" $target "^holding in write" 0 "$big" "$sample" --out-dir "$work/out" \
    --suffix -x --jobs 1 --hold-in write
done

# Names in a C locale.
mkdir -p "$work/名前 dir"
names=("with blank.png" "写真.png" "🎨 emoji.png")
for name in "${names[@]}"; do
  cp "$sample" "$work/名前 dir/$name"
  out="$work/名前 dir/out-$name"
  LC_ALL=C "$src/engrave" "$work/名前 dir/$name" "$out" --quiet 2>"$work/stderr" ||
    { echo "FAILED: LC_ALL=C $name: $(cat "$work/stderr")"; fail=1; }
  [ -s "$out" ] || { echo "FAILED: LC_ALL=C wrote no '$out'"; fail=1; }
done
LC_ALL=C LANG=C "$src/engrave" "$work/名前 dir" --out-dir "$work/出力" --suffix -e --quiet \
  2>"$work/stderr" || { echo "FAILED: LC_ALL=C batch: $(cat "$work/stderr")"; fail=1; }
for name in "${names[@]}"; do
  [ -s "$work/出力/${name%.png}-e.png" ] || { echo "FAILED: no batch result for '$name'"; fail=1; }
done
exit $fail
