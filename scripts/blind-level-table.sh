#!/usr/bin/env bash
# The blind level estimate's error table (docs/BLIND-LEVEL.md): speech and
# music from scripts/programme-files.sh, their first 5 s at two rates each,
# next to the synthetic programme that q7blindleveltable builds itself; each
# encoded at random levels, clean and with a playback gain error and hiss.
# Prints Markdown.
#   scripts/blind-level-table.sh [BUILD_DIR [--cases-per-programme N] [--files-only]]
# (--files-only leaves the synthetic programme out; a run without the files,
# "q7blindleveltable" alone, is the other half.)
set -euo pipefail
build=${1:-build}
shift || true
table="$build/bench/q7blindleveltable"
[ -x "$table" ] || { echo "build q7blindleveltable first (-DQ7_BUILD_BENCH=ON)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=()
"$(dirname "$0")/programme-files.sh" "$work"
if [ -f "$work/speech.wav" ]; then
  sox "$work/speech.wav" -r 44100 -b 24 "$work/speech-44100.wav" norm -3 trim 0 5
  sox "$work/speech.wav" -r 96000 -b 24 "$work/speech-96000.wav" norm -12 trim 0 5
  files+=("$work/speech-44100.wav" "$work/speech-96000.wav")
fi
if [ -f "$work/music.wav" ]; then
  sox "$work/music.wav" -r 48000 -b 24 "$work/music-48000.wav" norm -1 trim 0 5
  sox "$work/music.wav" -r 192000 -b 24 "$work/music-192000.wav" norm -10 trim 0 5
  files+=("$work/music-48000.wav" "$work/music-192000.wav")
fi
"$table" "$@" "${files[@]}"
