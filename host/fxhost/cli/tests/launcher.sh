#!/usr/bin/env bash
# The ./engrave launcher around the host: Ctrl+C at every moment of a run
# (build check, start, read, effect, write) ends with status 130, leaves an
# existing OUT as it was and no temporary file; and under LC_ALL=C names with
# blanks, Japanese and emoji reach their files. The launcher runs this build's
# host as it is, in the tests' prefix; the build check alone runs in a build
# tree of its own that points at this one, with a cmake that holds.
# Args: source dir, build dir, sample PNG.
src=$1 build=$2 sample=$3 run=$2/wine-run.sh bin=$2/bin
. "$(dirname "$0")/testlib.sh"
mkdir -p "$work/out"
export ENGRAVE_BUILD=no ENGRAVE_BUILD_DIR=$build ENGRAVE_WINEPREFIX=$build/wineprefix
export ENGRAVE_WINESERVER_SECONDS=0
host "$sample" "$work/big.png" --quiet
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
  [ -z "$wait_for" ] || wait_for_line "$wait_for" "$work/stdout"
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
mkdir -p "$work/build" "$work/fake"
ln -s "$build/wine-run.sh" "$work/build/wine-run.sh"
ln -s "$build/bin" "$work/build/bin"
printf '#!/bin/sh\n[ -z "${HOLD_BUILD:-}" ] || sleep 30\n' >"$work/fake/cmake"
chmod +x "$work/fake/cmake"
(
  export ENGRAVE_BUILD= ENGRAVE_BUILD_DIR=$work/build PATH=$work/fake:$PATH
  export HOLD_BUILD=1
  stop_at "the build check" group "" 0.5 "$big" "$work/out/out.png"
  unset HOLD_BUILD
  [ ! -e "$work/build/.engrave-sources" ] || { echo "FAILED: a stamp after a stopped build"; fail=1; }
  stop_at "reading after a build check" group "^holding in read" 0 "$big" "$work/out/out.png" \
    --hold-in read
  [ -f "$work/build/.engrave-sources" ] || { echo "FAILED: no stamp after a build"; fail=1; }
  exit $fail
) || fail=1
# The build check, in a tree of its own: an edit to a file, a file added and
# one removed each build again, and a tree as it was builds nothing.
tree=$work/tree
mkdir -p "$tree/packaging" "$tree/src/deep" "$work/tb" "$work/counting"
cp "$src/engrave" "$tree/"
cp "$src/packaging/run-host.sh" "$tree/packaging/"
echo one >"$tree/src/deep/a.c"
ln -s "$build/wine-run.sh" "$work/tb/wine-run.sh"
ln -s "$build/bin" "$work/tb/bin"
printf '#!/bin/sh
echo built >>"%s"
' "$work/builds" >"$work/counting/cmake"
chmod +x "$work/counting/cmake"
: >"$work/builds"
check_builds() {
  local step=$1 want=$2 got
  ENGRAVE_BUILD= ENGRAVE_BUILD_DIR=$work/tb PATH=$work/counting:$PATH "$tree/engrave" --version \
    >/dev/null 2>"$work/stderr" || { echo "FAILED: build check, $step: $(cat "$work/stderr")"; fail=1; }
  got=$(wc -l <"$work/builds")
  [ "$got" = "$want" ] || { echo "FAILED: build check, $step: $got builds, not $want"; fail=1; }
}
check_builds "no stamp" 1
check_builds "nothing changed" 1
echo two >>"$tree/src/deep/a.c"
check_builds "a file edited in place" 2
check_builds "nothing changed since" 2
echo new >"$tree/src/deep/b.c"
check_builds "a file added" 3
rm "$tree/src/deep/a.c"
check_builds "a file removed" 4
check_builds "nothing changed at the end" 4

# Ctrl+C in the launcher's first moments. The run holds in its read, so that
# however soon Wine has started, the run cannot end before the stop.
for delay in 0 0.03 0.08 0.15; do
  stop_at "the start, $delay s" group "" "$delay" "$big" "$work/out/out.png" --hold-in read
  stop_at "the start, $delay s" launcher "" "$delay" "$big" "$work/out/out.png" --hold-in read
done
for target in group launcher; do
  stop_at "reading" $target "^holding in read" 0 "$big" "$work/out/out.png" --hold-in read
  stop_at "the effect" $target "^progress 1 " 0 "$big" "$work/out/out.png" --trace-progress \
    --hold-at-call 1
  stop_at "writing" $target "^holding in write" 0 "$big" "$work/out/out.png" --hold-in write
  stop_at "a batch" $target "^holding in write" 0 "$big" "$sample" --out-dir "$work/out" \
    --suffix -x --jobs 1 --hold-in write
done

# The launcher as it is started: by its path from another folder, relative or
# absolute, and through a link, each finding its tree (the bundled sample, for
# --demo, and the scripts it runs); and by bash in its own folder.
mkdir -p "$work/link" "$work/forms"
ln -s "$src/engrave" "$work/link/engrave"
rel=$(realpath --relative-to="$work/forms" "$src/engrave")
for form in "$src/engrave" "$rel" "$work/link/engrave"; do
  rm -rf "$work/forms/demo"
  (cd "$work/forms" && "$form" --demo) >"$work/stdout" 2>"$work/stderr" ||
    { echo "FAILED: '$form' --demo: $(cat "$work/stderr")"; fail=1; continue; }
  [ -s "$work/forms/demo/coffee-engraved.png" ] || { echo "FAILED: '$form' --demo wrote nothing"; fail=1; }
done
(cd "$src" && bash engrave --version) >"$work/stdout" 2>"$work/stderr" &&
  grep -q '^fxhost ' "$work/stdout" || { echo "FAILED: bash engrave --version: $(cat "$work/stderr")"; fail=1; }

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
