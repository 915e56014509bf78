#!/usr/bin/env bash
# Cross-builds the engine, the WAV layer, q7dec and the engine's tests for
# ARM64 with Debian's cross compiler, runs the exactness tests and a set of
# decodes under qemu-aarch64, and compares the decoded 64-bit doubles (and
# q7dec's files) with those of this machine's build, byte for byte.
# Usage: scripts/check-arm64.sh [x86-64 build directory, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build}
arm=build-arm64

cmake --build "$host" --target q7doubles q7dec >/dev/null
cmake -S . -B "$arm" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake \
  -DQ7_BUILD_APP=OFF -DQ7_BUILD_PLUGIN=OFF -DQ7_BUILD_BENCH=OFF >/dev/null
cmake --build "$arm" --target engine_tests q7doubles q7dec

arm64() { qemu-aarch64 -L /usr/aarch64-linux-gnu "$@"; }

echo "-- exactness tests under qemu-aarch64"
exactness='Signals/KernelExactness.MatchesExtendedReferenceBitForBit/'
arm64 "$arm/tests/engine/engine_tests" --gtest_brief=1 \
  --gtest_filter="ChannelWorker.*:WakeCount.*:SoftExtended.*:Pow10.*:SetupTables.*:$exactness""bursts_44100_1ch*:$exactness""nonfinite_*:$exactness""sweep_192000_1ch*"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/x86" "$work/arm"

echo "-- engine doubles on the edge signals, x86-64 against ARM64"
# Every rate, both voltage limits, levels -30, -20.5, -10 and 0 dB, the
# debug outputs and non-finite input, in a share of the corpus that qemu
# decodes in about a minute.
cases=_44100_,nonfinite,level205,debug2,fullscale_192000
"$host/tests/engine/q7doubles" signals "$work/in"
"$host/tests/engine/q7doubles" decode "$work/in" "$work/x86" "$cases"
arm64 "$arm/tests/engine/q7doubles" decode "$work/in" "$work/arm" "$cases"
diff -r "$work/x86" "$work/arm"
echo "$(ls "$work/arm" | wc -l) signals, $(cat "$work"/arm/* | wc -c) bytes of doubles alike"

echo "-- q7dec decodes, x86-64 against ARM64"
sox -n -r 44100 -c 2 -b 24 "$work/pink44.wav" synth 2 pinknoise vol -14dB fade q 0.3 2 0.3
sox -n -r 96000 -c 2 -e floating-point -b 32 "$work/burst96.wav" synth 0.2 sine 1000 vol 0.9 pad 0.3 0.5
sox -n -r 48000 -c 1 -b 16 "$work/tone48.wav" synth 1 sine 440 vol -20dB
for input in "$work"/*.wav; do
  name=$(basename "$input" .wav)
  levels="-10"
  [ "$name" = pink44 ] && levels="-30 -20.5 -10 0"
  for level in $levels; do
    "$host/cli/q7dec" -q -l "$level" -o "$work/x86/$name$level.wav" "$input"
    arm64 "$arm/cli/q7dec" -q -l "$level" -o "$work/arm/$name$level.wav" "$input"
    cmp "$work/x86/$name$level.wav" "$work/arm/$name$level.wav"
  done
  [ "$(soxi -c "$input")" = 2 ] || continue
  "$host/cli/q7dec" -q --debug-band B -o "$work/x86/${name}debug.wav" "$input"
  arm64 "$arm/cli/q7dec" -q --debug-band B -o "$work/arm/${name}debug.wav" "$input"
  cmp "$work/x86/${name}debug.wav" "$work/arm/${name}debug.wav"
done
echo "-- two-thread decodes under qemu-aarch64: 20 in a row finish, each alike"
# The worker's hand-off once lost a wake-up here and the decode never ended.
sox -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 0.3 pinknoise vol -14dB
"$host/cli/q7dec" -q -j 1 -o "$work/x86/short.wav" "$work/short.wav"
for run in $(seq 20); do
  timeout 120 qemu-aarch64 -L /usr/aarch64-linux-gnu "$arm/cli/q7dec" -q -f -j 2 \
    -o "$work/arm/short.wav" "$work/short.wav"
  cmp "$work/x86/short.wav" "$work/arm/short.wav"
done
echo "ARM64 decodes match x86-64"
