#!/bin/sh
# Peak resident memory of q7dec for 60 s and for 30 min of 44.1 kHz 16-bit
# stereo pink noise, measured by /usr/bin/time -v (GNU time, package
# "time"). Memory is flat in the file's length when the two peaks are within
# a few per cent; the script prints both and their ratio.
#
#   bench/memory.sh            uses build/cli/q7dec; needs about 330 MB in $TMPDIR
#   Q7DEC=path/to/q7dec bench/memory.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
q7dec=${Q7DEC:-$root/build/cli/q7dec}
[ -x "$q7dec" ] || { echo "memory: no q7dec at $q7dec (build it first)" >&2; exit 1; }
command -v sox >/dev/null || { echo "memory: sox not found" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "memory: /usr/bin/time not found (apt install time)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
sox -n -r 44100 -b 16 -c 2 "$tmp/short.wav" synth 60 pinknoise vol 0.5
sox -n -r 44100 -b 16 -c 2 "$tmp/long.wav" synth 1800 pinknoise vol 0.5

peak_kb() {
  /usr/bin/time -v "$q7dec" -q -f -o "$tmp/out.wav" "$1" 2>"$tmp/time.txt" >/dev/null ||
    { echo "memory: q7dec failed on $1" >&2; cat "$tmp/time.txt" >&2; exit 1; }
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$tmp/time.txt"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
short=$(peak_kb "$tmp/short.wav")
long=$(peak_kb "$tmp/long.wav")
echo "$short $long" | awk '{ printf "peak resident size: 60 s %d KiB, 30 min %d KiB, ratio %.3f\n", $1, $2, $2 / $1 }'
