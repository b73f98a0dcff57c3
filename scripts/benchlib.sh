# benchlib.sh: what the bench scripts share, sourced by each.
#   seconds CMD...   runs CMD, its output dropped, and prints the seconds it took
#   median           the median of the numbers on standard input, one a line:
#                    the middle one, or the mean of the two middle ones
#   best [-r]        the least of them (with -r the greatest)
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
