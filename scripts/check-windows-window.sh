#!/usr/bin/env bash
# The native Windows window under wine on a virtual display, driven by the
# keyboard alone (xdotool) and read from outside by the window probe, which
# asks the window's controls for their texts by their names:
#   - decodes at two levels and in two output formats, with the output
#     chosen in the save dialog by typing its path, and once with a
#     non-ASCII input typed into the open dialog; each output is byte for
#     byte the output of this machine's q7dec with the same settings;
#   - Abort (Enter on the same button) leaves a valid, shorter file whose
#     samples are the head of the whole decode's;
#   - a file that is not WAV is refused with "No RIFF File: " and its path;
#   - a decode that clamps samples of the first channel only shows the
#     "clipped" mark beside that channel's heading and not the other's;
#   - closing the window during a run (File > Exit) finishes the file first.
# With --screenshots it also writes docs/screenshot-windows.png (100 %) and
# docs/screenshot-windows-200.png (200 %, the compact layout).
# Usage: scripts/check-windows-window.sh [x86-64 Linux build directory] [--screenshots]
# Needs the cross build of scripts/check-windows.sh (build-win64), Xvfb,
# xdotool and ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build}
shots=${2:-}
win=build-win64
cmake --build "$host" --target q7dec >/dev/null
cmake --build "$win" --target q7-audio-decoder q7-window-probe >/dev/null
exe="$PWD/$win/win32/q7-audio-decoder.exe"
probe_exe="$PWD/$win/tests/windows/q7-window-probe.exe"
q7dec="$PWD/$host/cli/q7dec"

# Non-ASCII names are typed and passed as UTF-8.
export LANG=C.UTF-8
export WINEPREFIX="$PWD/$win/wine-ui" WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
# A display number nobody holds.
for d in $(seq 95 140); do
  [ -e "/tmp/.X11-unix/X$d" ] || [ -e "/tmp/.X$d-lock" ] || break
done
export DISPLAY=":$d"
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
app=""
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
timeout 120 "$wine" wineboot -i >/dev/null 2>&1
/usr/lib/wine/wineserver -w
/usr/lib/wine/wineserver -p

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
probe() { timeout 90 "$wine" "$probe_exe" "$@"; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }
keys() { xdotool key --delay 120 "$@"; }
typed() { xdotool type --delay 40 -- "$1"; }

# Starts the window (with an input on its command line, if given) and gives
# it the keyboard.
start() {
  "$wine" "$exe" "$@" >>"$work/app.log" 2>&1 &
  app=$!
  probe wait-window "q7 Audio Decoder" 60 || { fail "the window did not open"; return 0; }
  window=$(xdotool search --name '^q7 Audio Decoder$' | head -1)
  xdotool windowfocus --sync "$window"
  sleep 0.5
}
# Waits for the window's process to end.
ended() {
  for _ in $(seq 1800); do
    kill -0 "$app" 2>/dev/null || { wait "$app" || true; app=""; return 0; }
    sleep 0.1
  done
  return 1
}
quit() {
  keys alt+F4
  ended || { fail "the window did not close"; kill "$app"; app=""; }
}
# File > Output File, the path typed into the dialog's name field; then
# Tab to the output format and Down Formats times from its first entry.
choose_output() {  # path, downs
  keys alt+f o
  probe wait-window "Output File" 20 || { fail "no save dialog"; return 0; }
  sleep 1
  keys End shift+Home
  typed "$(winpath "$1")"
  keys Return
  probe wait-text OutputFileLabel "$(winpath "$1")" 20 >/dev/null ||
    { fail "output $1 not chosen"; return 0; }
  keys Tab Home
  for _ in $(seq "$2"); do keys Down; done
}
level() {
  keys ctrl+l
  typed "$1"
  keys Tab
  probe wait-text RefLabel "$1" 5 >/dev/null || fail "level $1 not taken"
}
# Offset of the data chunk's bytes and their size.
data_of() {
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
pos = 12
while pos + 8 <= len(d):
    cid, size = d[pos:pos + 4], struct.unpack('<I', d[pos + 4:pos + 8])[0]
    if cid == b'data':
        print(pos + 8, size)
        break
    pos += 8 + size + (size & 1)
PY
}

root=$PWD
cd "$work"
sox -n -r 44100 -c 2 -b 24 pink.wav synth 3 pinknoise vol -14dB
cp pink.wav 'Bänd ö.wav'
# Long enough that Abort lands well inside the run on a fast machine.
sox -n -r 48000 -c 2 -b 16 long.wav synth 300 pinknoise vol -12dB
printf 'not a wave file at all' >text.wav

echo "-- decodes by keyboard, against q7dec"
cases=("a.wav|pink.wav|-20.5|1|s16|command line" "b.wav|Bänd ö.wav|0.0|4|f32|dialog")
for case in "${cases[@]}"; do
  IFS='|' read -r name input levelDb downs format how <<<"$case"
  "$q7dec" -q -l "$levelDb" --format "$format" -o "lin-$name" "$input"
  if [ "$how" = dialog ]; then
    # The input typed into the open dialog, reached by Enter on the
    # focused input button.
    start
    keys Return
    probe wait-window "Input File" 20 || fail "$name: no open dialog"
    sleep 1
    keys End shift+Home
    typed "$(winpath "$PWD/$input")"
    keys Return
  else
    start "$(winpath "$PWD/$input")"
  fi
  probe wait-text WavParamsLabel "fs = 44100" 20 >/dev/null || fail "$name: input not accepted"
  level "$levelDb"
  choose_output "$PWD/win-$name" "$downs"
  keys Return
  done=$(probe wait-text DoneLabel Done 120) || fail "$name: says '$done', not Done"
  cmp -s "lin-$name" "win-$name" || fail "$name: not the bytes of q7dec's output"
  if [ "$shots" = --screenshots ] && [ "$name" = a.wav ]; then
    import -window "$window" "$root/docs/screenshot-windows.png"
  fi
  quit
done

echo "-- Abort: a valid, shorter file, the head of the whole decode"
"$q7dec" -q -o lin-long.wav long.wav
start "$(winpath "$PWD/long.wav")"
choose_output "$PWD/win-aborted.wav" 0
keys Return
probe wait-text DoneLabel Working 10 >/dev/null || fail "abort: the run did not start"
# Past the half second in which a second press is taken for a double click.
sleep 1
keys Return
said=$(probe wait-text DoneLabel aborted 60) || fail "abort: says '$said'"
read -r winAt winSize < <(data_of win-aborted.wav)
read -r linAt linSize < <(data_of lin-long.wav)
[ "$winSize" -gt 0 ] && [ "$winSize" -lt "$linSize" ] || fail "abort: $winSize data bytes of $linSize"
[ $((winAt + winSize)) = "$(stat -c %s win-aborted.wav)" ] || fail "abort: the header's size is not the file's"
cmp -s <(tail -c +$((winAt + 1)) win-aborted.wav) <(tail -c +$((linAt + 1)) lin-long.wav | head -c "$winSize") ||
  fail "abort: the samples are not the head of the whole decode"
sox --i win-aborted.wav >/dev/null 2>&1 || fail "abort: sox cannot read the file"
quit

echo "-- a file that is not WAV"
start "$(winpath "$PWD/text.wav")"
said=$(probe wait-text InputFileLabel "No RIFF File: " 20) || fail "bad input: says '$said'"
[ "$said" = "No RIFF File: $(winpath "$PWD/text.wav")" ] || fail "bad input: says '$said'"
quit

echo "-- clip marks: the channel clamped, not the other"
# The first channel loud enough to clip at the highest level, the second
# far below it.
sox -n -r 44100 -c 1 -b 16 loud1.wav synth 2 pinknoise vol -1dB
sox -n -r 44100 -c 1 -b 16 quiet1.wav synth 2 pinknoise vol -40dB
sox -M loud1.wav quiet1.wav loud.wav
"$q7dec" -l -30.0 -o lin-loud.wav loud.wav 2>lin-loud.txt
grep -q "clipped" lin-loud.txt || fail "clip marks: the fixture does not clip: $(cat lin-loud.txt)"
start "$(winpath "$PWD/loud.wav")"
probe wait-text WavParamsLabel "fs = 44100" 20 >/dev/null || fail "clip marks: input not accepted"
marks=$(probe shown ClipLabel1 ClipLabel2 | paste -sd ' ')
[ "$marks" = "hidden hidden" ] || fail "clip marks before the run: $marks"
level "-30.0"
choose_output "$PWD/win-loud.wav" 0
keys Return
done=$(probe wait-text DoneLabel Done 60) || fail "clip marks: says '$done', not Done"
cmp -s lin-loud.wav win-loud.wav || fail "clip marks: not the bytes of q7dec's output"
marks=$(probe shown ClipLabel1 ClipLabel2 | paste -sd ' ')
[ "$marks" = "shown hidden" ] || fail "clip marks after the run: $marks"
said=$(probe text ClipLabel1)
[ "$said" = clipped ] || fail "clip marks: says '$said'"
quit

echo "-- closing during a run finishes the file"
start "$(winpath "$PWD/long.wav")"
choose_output "$PWD/win-closed.wav" 0
keys Return
probe wait-text DoneLabel Working 10 >/dev/null || fail "close: the run did not start"
keys alt+f x
said=$(probe wait-text DoneLabel "The window closes" 10) || fail "close: says '$said'"
ended || fail "close: the window stayed"
cmp -s lin-long.wav win-closed.wav || fail "close: not the whole decode"

if [ "$shots" = --screenshots ]; then
  echo "-- 200 %"
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1
  start "$(winpath "$PWD/pink.wav")"
  choose_output "$PWD/win-200.wav" 0
  keys Return
  probe wait-text DoneLabel Done 60 >/dev/null || fail "200 %: no decode"
  # The window is shorter than the compact layout with the overview's
  # least: the mouse wheel over the meters scrolls down to the overview.
  xdotool mousemove --window "$window" 400 300 click --repeat 10 --delay 100 5
  sleep 1
  import -window "$window" "$root/docs/screenshot-windows-200.png"
  quit
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures window checks failed" >&2
  exit 1
fi
echo "window checks passed"
