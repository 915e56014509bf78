#!/bin/sh
# The window's run against q7dec on the same file (60 s of 44.1 kHz 16-bit
# stereo noise): runs build/bench/q7windowbench, the three benchmarks
# interleaved at random, RUNS times each (5 by default), and prints the
# ratio of the median wall-clock times window / q7dec (1.10 = the window
# takes 10 % longer). The load average is printed alongside: other work on
# the machine skews the figures.
#
#   bench/compare_window.sh
#   BENCH=path/to/q7windowbench RUNS=9 bench/compare_window.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
bench=${BENCH:-$root/build/bench/q7windowbench}
runs=${RUNS:-5}
[ -x "$bench" ] || { echo "compare_window: no benchmark at $bench (build q7windowbench first)" >&2; exit 1; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
out=$("$bench" --benchmark_enable_random_interleaving=true --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$out" | awk -F, '
  /_median"?,/ {
    name = $1; gsub(/"/, "", name); sub(/\/.*/, "", name)
    t[name] = $3
    printf "%s median %.0f ms\n", name, $3
  }
  END {
    if (t["BM_WindowRun"] > 0 && t["BM_Q7dec"] > 0)
      printf "window run / q7dec: %.2f; window run / shared run in-process: %.2f\n",
             t["BM_WindowRun"] / t["BM_Q7dec"], t["BM_WindowRun"] / t["BM_SharedRun"]
  }'
