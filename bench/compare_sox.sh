#!/bin/sh
# q7dec's speed figures side by side, per vector kernel this processor runs
# (avx2, and avx512 where it has it; forced with Q7_KERNEL):
#
#   sox ratio    throughput against sox's four-band compander (mcompand,
#                crossovers 215, 2450 and 4800 Hz) on the benchmark file, 60 s
#                of 44.1 kHz 16-bit stereo pink noise: sox time / q7dec time
#                (above 1: q7dec is faster)
#   mono 2/1     a 60 s 44.1 kHz mono file on two threads against one:
#                time(-j 1) / time(-j 2)
#   cpu 2/1      CPU time (user + system) of the benchmark file on two
#                threads against one: cpu(-j 2) / cpu(-j 1)
#   192k x rt    realtime factor of 30 s of 192 kHz 24-bit stereo on two
#                threads: audio seconds / wall seconds
#
# Each round runs every command once, the pairs next to each other, RUNS
# rounds (5 by default, at least 5 for figures worth quoting); each figure is
# the median over the rounds. Wall-clock timings: the load average is printed
# before and after, as other work on the machine skews them.
#
#   bench/compare_sox.sh            uses build/cli/q7dec
#   Q7DEC=path/to/q7dec RUNS=9 KERNELS="avx2" bench/compare_sox.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
q7dec=${Q7DEC:-$root/build/cli/q7dec}
runs=${RUNS:-5}
[ -x "$q7dec" ] || { echo "compare_sox: no q7dec at $q7dec (build it first)" >&2; exit 1; }
command -v sox >/dev/null || { echo "compare_sox: sox not found" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "compare_sox: /usr/bin/time not found (Debian package time)" >&2; exit 1; }

if [ -z "${KERNELS:-}" ]; then
  KERNELS=avx2
  grep -qw avx512f /proc/cpuinfo && KERNELS="avx2 avx512"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
sox -n -r 44100 -b 16 -c 2 "$tmp/pink.wav" synth 60 pinknoise vol 0.5
sox -n -r 44100 -b 16 -c 1 "$tmp/mono.wav" synth 60 pinknoise vol 0.5
sox -n -r 192000 -b 24 -c 2 "$tmp/hi.wav" synth 30 pinknoise vol 0.5

# One band's compander: attack and decay, transfer curve, gain, initial level.
band='0.005,0.1 6:-54,-90,-36,-36,-24,-24,0,-12 0 -90'

# Wall and CPU seconds of a command into $tmp/last: "wall cpu".
run() {
  start=$(date +%s%N)
  /usr/bin/time -f '%U %S' -o "$tmp/cpu" "$@" >/dev/null 2>"$tmp/err" ||
    { echo "compare_sox: failed: $*" >&2; cat "$tmp/err" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) '{ printf "%.4f %.4f\n", ns / 1e9, $1 + $2 }' "$tmp/cpu" > "$tmp/last"
}
# q7dec with a kernel, a thread count and an input. q7dec warns when it
# cannot run the kernel asked for: then the figures would be another's.
q7() {
  run env Q7_KERNEL="$1" "$q7dec" -q -f -j "$2" -o "$tmp/q7.wav" "$3"
  ! grep -q . "$tmp/err" || { echo "compare_sox: q7dec with $1:" >&2; cat "$tmp/err" >&2; exit 1; }
}
median() {
  sort -g "$1" | awk '{ r[NR] = $1 } END {
    printf "%.2f", (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for k in $KERNELS; do
  : > "$tmp/sox_$k"; : > "$tmp/mono_$k"; : > "$tmp/cpu_$k"; : > "$tmp/hi_$k"
done
i=1
while [ "$i" -le "$runs" ]; do
  for k in $KERNELS; do
    q7 "$k" 2 "$tmp/pink.wav"; read -r q_wall q_cpu < "$tmp/last"
    run sox "$tmp/pink.wav" "$tmp/sox.wav" mcompand "$band" 215 "$band" 2450 "$band" 4800 "$band"
    read -r s_wall _ < "$tmp/last"
    q7 "$k" 1 "$tmp/pink.wav"; read -r _ one_cpu < "$tmp/last"
    q7 "$k" 1 "$tmp/mono.wav"; read -r m1 _ < "$tmp/last"
    q7 "$k" 2 "$tmp/mono.wav"; read -r m2 _ < "$tmp/last"
    q7 "$k" 2 "$tmp/hi.wav"; read -r hi _ < "$tmp/last"
    awk -v k="$k" -v i="$i" -v q="$q_wall" -v s="$s_wall" -v qc="$q_cpu" -v oc="$one_cpu" \
      -v m1="$m1" -v m2="$m2" -v hi="$hi" 'BEGIN {
      printf "run %d %-6s q7dec %.3f s, sox %.3f s: %.2f | mono -j 1 %.3f s, -j 2 %.3f s: %.2f | cpu -j 2 %.3f s, -j 1 %.3f s: %.2f | 192k %.3f s: %.1fx\n",
        i, k, q, s, s / q, m1, m2, m1 / m2, qc, oc, qc / oc, hi, 30 / hi }'
    awk -v a="$s_wall" -v b="$q_wall" 'BEGIN { print a / b }' >> "$tmp/sox_$k"
    awk -v a="$m1" -v b="$m2" 'BEGIN { print a / b }' >> "$tmp/mono_$k"
    awk -v a="$q_cpu" -v b="$one_cpu" 'BEGIN { print a / b }' >> "$tmp/cpu_$k"
    awk -v a="$hi" 'BEGIN { print 30 / a }' >> "$tmp/hi_$k"
  done
  i=$((i + 1))
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %10s %10s %10s %10s   (medians of %d runs)\n' kernel "sox ratio" "mono 2/1" "cpu 2/1" "192k x rt" "$runs"
for k in $KERNELS; do
  printf '%-8s %10s %10s %10s %10s\n' "$k" "$(median "$tmp/sox_$k")" "$(median "$tmp/mono_$k")" \
    "$(median "$tmp/cpu_$k")" "$(median "$tmp/hi_$k")"
done
