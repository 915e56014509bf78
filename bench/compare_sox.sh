#!/bin/sh
# Throughput of q7dec against sox's four-band compander (mcompand, crossovers
# 215, 2450 and 4800 Hz) on the same file: 60 s of 44.1 kHz 16-bit stereo
# pink noise. Runs the two in turn, RUNS times each (5 by default), and
# prints the median of the ratios sox time / q7dec time (above 1: q7dec is
# faster). Timings are wall-clock; run it on an otherwise idle machine.
#
#   bench/compare_sox.sh            uses build/cli/q7dec
#   Q7DEC=path/to/q7dec RUNS=9 bench/compare_sox.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
q7dec=${Q7DEC:-$root/build/cli/q7dec}
runs=${RUNS:-5}
[ -x "$q7dec" ] || { echo "compare_sox: no q7dec at $q7dec (build it first)" >&2; exit 1; }
command -v sox >/dev/null || { echo "compare_sox: sox not found" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
sox -n -r 44100 -b 16 -c 2 "$tmp/pink.wav" synth 60 pinknoise vol 0.5

# One band's compander: attack and decay, transfer curve, gain, initial level.
band='0.005,0.1 6:-54,-90,-36,-36,-24,-24,0,-12 0 -90'

elapsed_ns() {
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "compare_sox: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $((end - start))
}

: > "$tmp/ratios"
i=1
while [ "$i" -le "$runs" ]; do
  q=$(elapsed_ns "$q7dec" -q -f -o "$tmp/q7.wav" "$tmp/pink.wav")
  s=$(elapsed_ns sox "$tmp/pink.wav" "$tmp/sox.wav" mcompand "$band" 215 "$band" 2450 "$band" 4800 "$band")
  echo "$q $s" | awk '{ printf "run %d: q7dec %.3f s, sox %.3f s, ratio %.2f\n", '"$i"', $1 / 1e9, $2 / 1e9, $2 / $1 }'
  echo "$q $s" | awk '{ print $2 / $1 }' >> "$tmp/ratios"
  i=$((i + 1))
done
sort -g "$tmp/ratios" | awk '{ r[NR] = $1 } END {
  m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
  printf "median throughput ratio q7dec / sox mcompand: %.2f (%d runs)\n", m, NR }'
