#!/usr/bin/env bash
# The command line as people type it: each row a command line with its exit
# status and what stdout and stderr must hold (extended regular expressions;
# "" for empty). Then standard input and output through the launcher, byte for
# byte. Args: wine-run.sh, bin folder, sample PNG, source root.
run=$1 bin=$2 sample=$3 root=$4
. "$(dirname "$0")/testlib.sh"
cd "$work" || exit 2

# row STATUS STDOUT STDERR ARGUMENT...
row() {
  local want=$1 out=$2 err=$3 status
  shift 3
  host "$@" >stdout 2>stderr
  status=$?
  local problem=
  [ "$status" = "$want" ] || problem="status $status, expected $want"
  if [ -z "$out" ]; then [ -s stdout ] && problem+=" stdout not empty"
  else grep -Eq -- "$out" stdout || problem+=" stdout lacks /$out/"; fi
  if [ -z "$err" ]; then [ -s stderr ] && problem+=" stderr not empty"
  else grep -Eq -- "$err" stderr || problem+=" stderr lacks /$err/"; fi
  if [ -n "$problem" ]; then
    echo "FAILED: $*:$problem"
    echo "--- stdout"; cat stdout; echo "--- stderr"; cat stderr
    fail=1
  fi
}

mkdir in
cp "$sample" in/a.png
convert "$sample" in/b.gif
convert "$sample" c.gif
echo "old" >kept.png

# Mistyped inputs say so, before anything about OUT.
row 2 "" "^engrave: nosuch: does not exist$"                     nosuch out
row 1 "engraved 0 of 1" "^engrave: nosuch: does not exist$"       nosuch --out-dir o0
row 2 "" "in: is a directory; --out-dir DIR"                         in out.png
# A GIF is read alone and in a folder alike; read-only formats go out as PNG.
row 0 "^wrote r.png"   ""                                         c.gif r.png
row 0 "engraved 2 of 2 files into o1$" ""                         in --out-dir o1
[ -f o1/b.png ] && [ -f o1/a.png ] || { echo "FAILED: o1 lacks a.png or b.png"; fail=1; }
# --no-clobber: an OUT that exists is named and left; status 0, a count in batches.
row 0 "^kept.png: exists; left as it is$" ""                      in/a.png kept.png -n
grep -qx old kept.png || { echo "FAILED: -n replaced kept.png"; fail=1; }
row 0 "^wrote kept.png"  ""                                       in/a.png kept.png
row 0 "o1/a.png: exists; left as it is" ""                        in --out-dir o1 --no-clobber
row 0 "engraved 0 of 2 files into o1; 2 left as they were$" ""    in --out-dir o1 --no-clobber
# --out-dir makes the folders it lacks, once, as mkdir -p.
row 0 "^made the folder o3/x/y$" ""                               in --out-dir o3/x/y
[ "$(grep -c made stdout)" = 1 ] || { echo "FAILED: the folder told more than once"; fail=1; }
row 0 "" ""                                                       in --out-dir o4/x -q
[ -f o4/x/a.png ] || { echo "FAILED: -q wrote nothing"; fail=1; }
# --dry-run tells each file and where, and writes nothing.
row 0 "^would make the folder o5/z$" ""                           in --out-dir o5/z --dry-run
row 0 "^in/a.png -> o5/z/a.png$" ""                               in --out-dir o5/z --dry-run
row 0 "would engrave 2 of 2 files into o5/z; nothing written" ""  in --out-dir o5/z --dry-run
row 0 "exists; would be left as it is" ""                         in --out-dir o1 --dry-run -n
row 0 "^in/a.png -> d.png; nothing written" ""                    in/a.png d.png --dry-run
[ ! -e o5 ] && [ ! -e d.png ] || { echo "FAILED: --dry-run wrote"; fail=1; }
# --verbose: what the plug-in's parser makes of the text, each file as it finishes.
row 0 'gives direction upper-left \(0\), depth 0 \(outside 1 to 25\)' "timings: " \
  in/a.png v.png --params garbage -v
row 0 'gives direction down \(6\), depth 14$' "timings: "         in/a.png v.png --params "6 14" -v
row 0 'gives direction upper-right \(2\), depth 11$' "timings: "  in/a.png v.png --verbose
row 0 "^in/a.png -> o6/a.png \(600x400\): read [0-9.]+ s, effect" "" in --out-dir o6 -v
row 2 "" "--quiet cannot be combined with --verbose"              in/a.png v.png -q -v
# --timings in a batch: the phases summed over the files and the wall time.
row 0 "engraved 2 of 2" "^timings: read [0-9.]+ s, effect [0-9.]+ s, write [0-9.]+ s, summed over 2 files; wall [0-9.]+ s" \
  in --out-dir o7 --timings
# "-": standard input and output; --format names OUT's format.
row 2 "" "- as OUT writes to standard output: give its format with --format" in/a.png -
row 2 "" "is one image: give it as IN without --out-dir"          - --out-dir o8
row 2 "" "--format works with --out-dir or - as OUT only"                   in/a.png e.png --format tif

host "$sample" single.png --depth 7 -q
host - - --format png --depth 7 <"$sample" >piped.png 2>stderr
[ $? = 0 ] && cmp -s single.png piped.png && [ ! -s stderr ] ||
  { echo "FAILED: - - differs from a file run"; cat stderr; fail=1; }
host - tif.tif --depth 7 -q <"$sample" && host - - --format tif --depth 7 <"$sample" >piped.tif &&
  cmp -s tif.tif piped.tif || { echo "FAILED: - - --format tif"; fail=1; }
host - - --format png <c.gif >gif.png && identify gif.png >/dev/null ||
  { echo "FAILED: a GIF through standard input"; fail=1; }
host - out.png </dev/null 2>stderr
[ $? = 2 ] && [ "$(wc -l <stderr)" = 1 ] && grep -q "^engrave: -: " stderr ||
  { echo "FAILED: empty standard input: $(cat stderr)"; fail=1; }
# Through the launcher, as a user pipes it: the same bytes.
ENGRAVE_BUILD=no ENGRAVE_BUILD_DIR=${run%/*} ENGRAVE_WINEPREFIX=${run%/*}/wineprefix \
  ENGRAVE_WINESERVER_SECONDS=0 "$root/engrave" - - --format png --depth 7 <"$sample" >launched.png \
  2>stderr
[ $? = 0 ] && cmp -s single.png launched.png ||
  { echo "FAILED: ./engrave - - differs: $(cat stderr)"; fail=1; }
exit $fail
