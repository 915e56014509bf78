#!/bin/sh
# Throughput of q7dec -j 2 against -j 1 on four mono files (60 s of 44.1 kHz
# 16-bit pink noise each, different noise in each). Runs the two in turn,
# RUNS times each (5 by default), and prints the median of the ratios
# time(-j 1) / time(-j 2) (2.00 = twice the throughput), with the load
# average: other work on the machine skews the figures.
#
#   bench/compare_jobs.sh            uses build/cli/q7dec
#   Q7DEC=path/to/q7dec RUNS=9 bench/compare_jobs.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
q7dec=${Q7DEC:-$root/build/cli/q7dec}
runs=${RUNS:-5}
[ -x "$q7dec" ] || { echo "compare_jobs: no q7dec at $q7dec (build it first)" >&2; exit 1; }
command -v sox >/dev/null || { echo "compare_jobs: sox not found" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
for k in 1 2 3 4; do
  sox -n -r 44100 -b 16 -c 1 "$tmp/mono$k.wav" synth 60 pinknoise vol 0.$((25 + 5 * k))
done

elapsed_ns() {
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "compare_jobs: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $((end - start))
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
: > "$tmp/ratios"
i=1
while [ "$i" -le "$runs" ]; do
  one=$(elapsed_ns "$q7dec" -q -f -j 1 "$tmp"/mono1.wav "$tmp"/mono2.wav "$tmp"/mono3.wav "$tmp"/mono4.wav)
  two=$(elapsed_ns "$q7dec" -q -f -j 2 "$tmp"/mono1.wav "$tmp"/mono2.wav "$tmp"/mono3.wav "$tmp"/mono4.wav)
  echo "$one $two" | awk '{ printf "run %d: -j 1 %.3f s, -j 2 %.3f s, ratio %.2f\n", '"$i"', $1 / 1e9, $2 / 1e9, $1 / $2 }'
  echo "$one $two" | awk '{ print $1 / $2 }' >> "$tmp/ratios"
  i=$((i + 1))
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
sort -g "$tmp/ratios" | awk '{ r[NR] = $1 } END {
  m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
  printf "median throughput ratio -j 2 / -j 1: %.2f (%d runs)\n", m, NR }'
