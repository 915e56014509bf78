#!/usr/bin/env bash
# The encoder's round-trip table (docs/ENCODER.md): speech from espeak-ng,
# music rendered by fluidsynth from a MIDI file written here, both a few
# seconds long and resampled to the decoder's rates, next to the synthetic
# programme that q7roundtriptable builds itself. Prints Markdown.
#   scripts/roundtrip-table.sh [BUILD_DIR [--wrong-level-only]]
set -euo pipefail
build=${1:-build}
shift || true
table="$build/bench/q7roundtriptable"
[ -x "$table" ] || { echo "build q7roundtriptable first (-DQ7_BUILD_BENCH=ON)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=()

"$(dirname "$0")/programme-files.sh" "$work"
if [ -f "$work/speech.wav" ]; then
  sox "$work/speech.wav" -r 44100 -b 24 "$work/speech-44100.wav" norm -3 trim 0 3
  sox "$work/speech.wav" -r 96000 -b 24 "$work/speech-96000.wav" norm -12 trim 0 3
  files+=("$work/speech-44100.wav" "$work/speech-96000.wav")
fi
if [ -f "$work/music.wav" ]; then
  sox "$work/music.wav" -r 48000 -b 24 "$work/music-48000.wav" norm -1 trim 0 3
  sox "$work/music.wav" -r 192000 -b 24 "$work/music-192000.wav" norm -10 trim 0 3
  files+=("$work/music-48000.wav" "$work/music-192000.wav")
fi

"$table" "$@" "${files[@]}"
