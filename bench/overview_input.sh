#!/bin/sh
# The overview's input pass over a two-hour 44.1 kHz 16-bit stereo file (a
# reference tone, then pink noise), made here with sox in a scratch folder
# and removed afterwards: the time the window's overview takes to fill from
# the input alone. The aim is 20 s at most on an idle two-core machine; the
# load average is printed before and after, as other work skews the figure.
# The file comes from the page cache on the timed pass (it was just written).
#
#   bench/overview_input.sh                 uses build/bench/q7overviewbench
#   BENCH=path/to/q7overviewbench HOURS=1 bench/overview_input.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
bench=${BENCH:-$root/build/bench/q7overviewbench}
hours=${HOURS:-2}
[ -x "$bench" ] || { echo "overview_input: no benchmark at $bench (build q7overviewbench)" >&2; exit 1; }
command -v sox >/dev/null || { echo "overview_input: sox not found" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
file=$dir/long.wav
noise=$((hours * 3600 - 30))
sox -n -r 44100 -c 2 -b 16 "$file" synth 30 sine 1000 vol 0.3 : synth "$noise" pinknoise vol 0.3
echo "file: $hours h, $(du -h "$file" | cut -f1); load: $(cut -d' ' -f1-3 /proc/loadavg)"
Q7_OVERVIEW_FILE=$file "$bench" --benchmark_filter=InputPassOfFile
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
