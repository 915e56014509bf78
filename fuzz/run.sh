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

# Seeds, made here: fuzz/make_seeds.sh (real files of every layout and form)
# and the hand-made ones of seed_corpus.
seeds="$build/seeds"
if [ ! -d "$seeds" ]; then
  "$root/fuzz/make_seeds.sh" "$seeds.tmp" "$build/fuzz/seed_corpus"
  mv "$seeds.tmp" "$seeds"
fi

corpus="$build/corpus"
artifacts="$build/artifacts"
mkdir -p "$corpus" "$artifacts"
"$build/fuzz/wav_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds"
