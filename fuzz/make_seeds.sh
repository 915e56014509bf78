#!/usr/bin/env bash
# Builds the WAV fuzzer's seed corpus in $1: small files of every accepted
# layout and a few refused ones from sox, RF64/BW64, multitrack and
# metadata-carrying files from ffmpeg, and the hand-made seeds that the
# seed_corpus program ($2) writes. Nothing is downloaded.
set -euo pipefail
out="$1"
seed_corpus="$2"
mkdir -p "$out"

n=0
for fmt in "-c 1 -b 16" "-c 1 -b 24" "-c 1 -b 32" "-c 1 -b 32 -e floating-point" \
           "-c 2 -b 16" "-c 2 -b 24" "-c 2 -b 32" "-c 2 -b 32 -e floating-point" \
           "-c 2 -b 8 -e unsigned-integer" "-c 4 -b 16" "-c 6 -b 24" "-c 65 -b 16"; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  sox -n -r 44100 $fmt "$out/sox$n.wav" synth 0.002 sine 440
done
ffmpeg -v error -f lavfi -i sine=sample_rate=96000:duration=0.002 -ac 2 -c:a pcm_s16le \
  -y "$out/ffmpeg1.wav"
ffmpeg -v error -f lavfi -i sine=sample_rate=48000:duration=0.002 -c:a pcm_f32le \
  -y "$out/ffmpeg2.wav"
ffmpeg -v error -f lavfi -i sine=sample_rate=48000:duration=0.002 -ac 2 -c:a pcm_s24le \
  -rf64 always -y "$out/ffmpeg_rf64.wav"
# BW64 is RF64 under another form name.
{ printf 'BW64'; tail -c +5 "$out/ffmpeg_rf64.wav"; } > "$out/ffmpeg_bw64.wav"
ffmpeg -v error -f lavfi -i sine=sample_rate=44100:duration=0.002 -ac 4 -c:a pcm_s16le \
  -metadata title=seed -metadata comment=archive -y "$out/ffmpeg_quad_info.wav"
ffmpeg -v error -f lavfi -i sine=sample_rate=48000:duration=0.002 -c:a pcm_s24le \
  -write_bext 1 -metadata description=seed -metadata coding_history="A=ANALOGUE" \
  -y "$out/ffmpeg_bext.wav"
"$seed_corpus" "$out"
