#!/usr/bin/env bash
# Builds the WAV fuzzer with clang in build-fuzz and runs it for $1 seconds
# (default 60). Exits non-zero on any crash, hang or sanitizer report.
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQ7_FUZZ=ON -DQ7_BUILD_TESTS=OFF -DQ7_BUILD_BENCH=OFF -DQ7_BUILD_APP=OFF -DQ7_BUILD_CLI=OFF >/dev/null
# Everything configured, so the engine is checked with clang as well.
cmake --build "$build"

# Seeds: small real files of every accepted layout and a few refused ones.
seeds="$build/seeds"
if [ ! -d "$seeds" ]; then
  mkdir -p "$seeds.tmp"
  n=0
  for fmt in "-c 1 -b 16" "-c 1 -b 24" "-c 1 -b 32" "-c 1 -b 32 -e floating-point" \
             "-c 2 -b 16" "-c 2 -b 24" "-c 2 -b 32" "-c 2 -b 32 -e floating-point" \
             "-c 2 -b 8 -e unsigned-integer" "-c 4 -b 16"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    sox -n -r 44100 $fmt "$seeds.tmp/sox$n.wav" synth 0.002 sine 440
  done
  ffmpeg -v error -f lavfi -i sine=sample_rate=96000:duration=0.002 -ac 2 -c:a pcm_s16le \
    -y "$seeds.tmp/ffmpeg1.wav"
  ffmpeg -v error -f lavfi -i sine=sample_rate=48000:duration=0.002 -c:a pcm_f32le \
    -y "$seeds.tmp/ffmpeg2.wav"
  mv "$seeds.tmp" "$seeds"
fi

corpus="$build/corpus"
artifacts="$build/artifacts"
mkdir -p "$corpus" "$artifacts"
"$build/fuzz/wav_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds"
