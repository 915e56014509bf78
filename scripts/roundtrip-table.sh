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

if command -v espeak-ng >/dev/null; then
  espeak-ng -w "$work/speech.wav" -s 150 \
    "The quick brown fox jumps over the lazy dog. Sixty seconds of tape, one reference level."
  sox "$work/speech.wav" -r 44100 -b 24 "$work/speech-44100.wav" norm -3 trim 0 3
  sox "$work/speech.wav" -r 96000 -b 24 "$work/speech-96000.wav" norm -12 trim 0 3
  files+=("$work/speech-44100.wav" "$work/speech-96000.wav")
else
  echo "espeak-ng not installed: no speech" >&2
fi

font=""
for f in /usr/share/sounds/sf2/FluidR3_GM.sf2 /usr/share/sounds/sf2/TimGM6mb.sf2; do
  [ -f "$f" ] && { font=$f; break; }
done
if command -v fluidsynth >/dev/null && [ -n "$font" ]; then
  # A format-0 MIDI file: piano chords over a bass line, a drum hit a beat.
  python3 - "$work/tune.mid" <<'PY'
import struct, sys
ev = bytearray()
def var(n):
    out = [n & 0x7F]
    while n > 127:
        n >>= 7
        out.insert(0, (n & 0x7F) | 0x80)
    return bytes(out)
def add(delta, *data):
    ev.extend(var(delta) + bytes(data))
add(0, 0xC0, 0)    # piano
add(0, 0xC1, 33)   # bass
for bar, root in enumerate([57, 53, 60, 55, 57, 53]):
    chord = [root, root + 4, root + 7]
    for i, n in enumerate(chord):
        add(0, 0x90, n, 90 - 10 * i)
    add(0, 0x91, root - 24, 100)
    add(0, 0x99, 36, 110)
    add(240, 0x89, 36, 0)
    add(0, 0x99, 38, 90)
    add(240, 0x89, 38, 0)
    for n in chord:
        add(0, 0x80, n, 0)
    add(0, 0x81, root - 24, 0)
add(0, 0xFF, 0x2F, 0)
track = b"MTrk" + struct.pack(">I", len(ev)) + ev
open(sys.argv[1], "wb").write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + track)
PY
  fluidsynth -ni -g 0.8 -r 48000 -F "$work/music.wav" "$font" "$work/tune.mid" >/dev/null 2>&1
  sox "$work/music.wav" -r 48000 -b 24 "$work/music-48000.wav" norm -1 trim 0 3
  sox "$work/music.wav" -r 192000 -b 24 "$work/music-192000.wav" norm -10 trim 0 3
  files+=("$work/music-48000.wav" "$work/music-192000.wav")
else
  echo "fluidsynth or a GM sound font not installed: no music" >&2
fi

"$table" "$@" "${files[@]}"
