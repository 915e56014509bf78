#!/usr/bin/env bash
# Programme for the encoder's measurements, written into DIR: speech.wav from
# espeak-ng and music.wav rendered by fluidsynth with a General MIDI sound
# font from a MIDI file written here. A missing tool leaves its file out,
# with a note on stderr.
#   scripts/programme-files.sh DIR
set -euo pipefail
work=$1
if command -v espeak-ng >/dev/null; then
  espeak-ng -w "$work/speech.wav" -s 150 \
    "The quick brown fox jumps over the lazy dog. Sixty seconds of tape, one reference level."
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
else
  echo "fluidsynth or a GM sound font not installed: no music" >&2
fi

