# benchlib.sh: what the bench scripts share, sourced by each.
#   seconds CMD...   runs CMD, its output dropped, and prints the seconds it took
#   median           the median of the numbers on standard input, one a line:
#                    the middle one, or the mean of the two middle ones
#   best [-r]        the least of them (with -r the greatest)
#   photos CONVERT SAMPLE DIR
#                    50 JPEGs of 2000x1500 in DIR: the sample scaled up, each
#                    turned, tinted and cropped a little differently, so the
#                    codecs see 50 different pictures
seconds() {
  local t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  awk -v t0="$t0" -v t1="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", t1 - t0 }'
}
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
best() {
  sort -g ${1:+-r} | head -n 1
}
photos() {
  local convert=$1 sample=$2 dir=$3 i
  mkdir -p "$dir"
  for i in $(seq 1 50); do
    "$convert" "$sample" -resize 2200x1650! -modulate 100,$((80 + i % 40)),$((90 + i * 3 % 20)) \
      -rotate $(((i % 7) - 3)) -gravity center -crop 2000x1500+0+0 +repage -quality 92 \
      "$dir/photo-$i.jpg"
  done
}
