#!/usr/bin/env bash
# The Windows window's listening path (listen player ring -> WASAPI shared
# mode) under wine, into a private PulseAudio server with a float32 null
# sink at the file's rate; the sink's monitor is recorded with parec and
# compared with what was played: the input itself ("as recorded", so any
# difference is the audio path's) and q7dec's decode. Counts the gaps (runs
# of digital silence of 5 ms or more inside programme that is never silent)
# idle and with one busy loop per core, beside pacat at the same latency.
#
#   bench/listen_wine.sh [seconds, default 20]
# Needs the cross build (build-win64: q7-listen-probe), build/cli/q7dec,
# wine64, pulseaudio, pulseaudio-utils, sox, python3 with numpy-free code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
win=$root/build-win64
probe=$win/tests/windows/q7-listen-probe.exe
q7dec=$root/build/cli/q7dec
[ -f "$probe" ] || { echo "listen_wine: build q7-listen-probe in build-win64 first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  WINEPREFIX=$work/wine /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
timeout 120 "$wine" wineboot -i >/dev/null 2>&1 || true

rate=44100
sox -n -r $rate -c 2 -b 32 -e floating-point "$work/in.wav" synth "$((seconds + 10))" pinknoise vol -10dB
"$q7dec" -q --format f32 -o "$work/dec.wav" "$work/in.wav"

export PULSE_RUNTIME_PATH=$work/pulse HOME=$work
mkdir -p "$PULSE_RUNTIME_PATH"
pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --disallow-exit \
  --load="module-null-sink sink_name=q7sink rate=$rate channels=2 format=float32le norewinds=1" \
  --load="module-native-protocol-unix auth-anonymous=1" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink q7sink

# One run: the monitor recorded while the probe plays.
play() {  # kind, load (idle|busy), output raw file
  local kind=$1 load=$2 raw=$3 busy=()
  if [ "$load" = busy ]; then
    for _ in $(seq "$(nproc)"); do (while :; do :; done) & busy+=($!); done
  fi
  parec -d q7sink.monitor --format=float32le --rate=$rate --channels=2 --latency-msec=20 >"$raw" &
  local rec=$!
  sleep 0.5
  if [ "$kind" = pacat ]; then
    # The yardstick: a plain client at the same latency, normal priority.
    sox "$work/in.wav" -t raw - trim 0 "$seconds" |
      pacat -d q7sink --raw --format=float32le --rate=$rate --channels=2 --latency-msec=120
  else
    "$wine" "$probe" "Z:${work//\//\\}\\in.wav" "$seconds" "$kind"
  fi
  sleep 0.5
  kill "$rec"; wait "$rec" 2>/dev/null || true
  for p in "${busy[@]}"; do kill "$p"; done
}

compare() {  # raw recording, reference wav, label
  python3 - "$1" "$2" "$3" "$rate" <<'PY'
import struct, sys, wave
raw, ref, label, rate = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
def floats(b): return struct.unpack('<%df' % (len(b) // 4), b)
rec = floats(open(raw, 'rb').read())
d = open(ref, 'rb').read()
pos = 12
while True:
    cid, size = d[pos:pos + 4], struct.unpack('<I', d[pos + 4:pos + 8])[0]
    if cid == b'data': want = floats(d[pos + 8:pos + 8 + size]); break
    pos += 8 + size + (size & 1)
frames = lambda s: [(s[i], s[i + 1]) for i in range(0, len(s) - 1, 2)]
rec, want = frames(rec), frames(want)
start = next((i for i, f in enumerate(rec) if f != (0.0, 0.0)), None)
end = max((i for i, f in enumerate(rec) if f != (0.0, 0.0)), default=-1) + 1
if start is None:
    print(f"{label}: nothing heard"); sys.exit(0)
heard = rec[start:end]
# Gaps: runs of exact silence of 5 ms or more between the first and last sound.
gaps, run, gap_frames = 0, 0, 0
for f in heard:
    if f == (0.0, 0.0): run += 1
    else:
        if run >= rate // 200: gaps += 1; gap_frames += run
        run = 0
# Alignment: where the head of what was heard sits in the reference, bit
# for bit if it is there, else within 1e-3.
head = heard[:64]
def match(i, tol):
    for k in range(64):
        w, f = want[i + k], head[k]
        if abs(w[0] - f[0]) > tol or abs(w[1] - f[1]) > tol: return False
    return True
at = next((i for i in range(len(want) - 64) if match(i, 0.0)), None)
if at is None:
    at = next((i for i in range(len(want) - 64) if match(i, 1e-3)), None)
msg = f"{label}: {len(heard) / rate:.2f} s heard, {gaps} gaps ({gap_frames / rate * 1000:.0f} ms)"
if at is None:
    print(msg + ", the head is not found in the reference"); sys.exit(0)
same = differ = lost = unplaced = 0
worst = 0.0
on16 = on24 = 0
# An empty ring or a late device is heard as a gap of silence and the sound
# goes on after it where it stopped, so gaps are stepped over (shorter runs
# of silence may be programme and are compared).
j = at
k = 0
while k < len(heard) and j < len(want):
    if heard[k] == (0.0, 0.0):
        n = k
        while n < len(heard) and heard[n] == (0.0, 0.0): n += 1
        if n - k >= rate // 200:
            k = n
            # Where the sound goes on: where it stopped, or further on if
            # frames were lost on the way.
            piece = heard[k:k + 16]
            on = next((i for i in sorted(range(max(0, j - rate), min(len(want) - 16, j + 10 * rate)), key=lambda i: abs(i - j))
                       if want[i:i + 16] == piece), None)
            if on is not None:
                lost += on - j
                j = on
            else:
                unplaced += 1
            continue
    f, w = heard[k], want[j]
    k += 1
    j += 1
    if f == w: same += 1
    else:
        differ += 1
        worst = max(worst, abs(f[0] - w[0]), abs(f[1] - w[1]))
        on16 += (f[0] * 32768).is_integer()
        on24 += (f[0] * 8388608).is_integer()
print(msg + f", starts at frame {at}, {same} frames bit-exact, {differ} differ, {lost} frames skipped over in gaps (negative: played again), {unplaced} resumptions not found" +
      (f" (largest difference {worst:.3g}; on a 16-bit grid {on16}, on a 24-bit grid {on24})" if differ else ""))
PY
}

for load in idle busy; do
  play recorded "$load" "$work/rec-$load.raw"
  compare "$work/rec-$load.raw" "$work/in.wav" "window as recorded, $load"
  play decoded "$load" "$work/dec-$load.raw"
  compare "$work/dec-$load.raw" "$work/dec.wav" "window decoded, $load"
  play pacat "$load" "$work/pacat-$load.raw"
  compare "$work/pacat-$load.raw" "$work/in.wav" "pacat, $load"
done
