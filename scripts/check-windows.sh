#!/usr/bin/env bash
# Cross-builds the engine, the WAV layer, q7dec, the LV2 and VST3 plugins and their
# tests for 64-bit Windows with Debian's mingw-w64 compiler, runs them under
# wine (headless, in a private prefix under the build folder), compares the
# decoded 64-bit doubles and q7dec's files with those of this machine's
# build byte for byte, repeats two-thread decodes and -j 2 batches, runs the
# table of q7dec.exe cases (tests/windows/q7dec-cases.sh), drives the native
# window by keyboard on a virtual display (scripts/check-windows-window.sh)
# and builds the ZIP.
# Usage: scripts/check-windows.sh [x86-64 Linux build directory, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build}
win=build-win64

cmake --build "$host" --target q7doubles q7dec >/dev/null
cmake -S . -B "$win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DQ7_BUILD_APP=OFF -DQ7_BUILD_BENCH=OFF >/dev/null
# Everything the README's Windows build builds; the checks below use some of it.
cmake --build "$win"

# wine without a display, a desktop or its add-on installers, in a prefix of
# its own; its server is stopped however the script ends.
export WINEPREFIX="$PWD/$win/wine" WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
win64() { timeout 600 /usr/lib/wine/wine64 "$@"; }
win64 wineboot -i >/dev/null 2>&1
/usr/lib/wine/wineserver -w
# One server for the whole check: started and stopped between programs, a
# program now and then met a server on its way out.
/usr/lib/wine/wineserver -p

echo "-- exactness tests under wine"
exactness='Signals/KernelExactness.MatchesExtendedReferenceBitForBit/'
win64 "$win/tests/engine/engine_tests.exe" --gtest_brief=1 \
  --gtest_filter="X87Precision.*:ChannelWorker.*:WakeCount.*:SoftExtended.*:Pow10.*:SetupTables.*:Q7Calc.*:$exactness""bursts_44100_*:$exactness""nonfinite_*:$exactness""sweep_192000_1ch*"

echo "-- WAV layer, q7dec's parts and plugin tests (LV2 DLL, VST3 bundle) under wine"
win64 "$win/tests/wav/wav_tests.exe" --gtest_brief=1
win64 "$win/tests/cli/cli_unit_tests.exe" --gtest_brief=1
win64 "$win/tests/plugin/plugin_dll_tests.exe" --gtest_brief=1
win64 "$win/tests/plugin/vst3_tests.exe" --gtest_brief=1

mkdir "$work/in" "$work/linux" "$work/win"

echo "-- engine doubles on the edge signals, Linux against Windows"
"$host/tests/engine/q7doubles" signals "$work/in"
"$host/tests/engine/q7doubles" decode "$work/in" "$work/linux"
win64 "$win/tests/engine/q7doubles.exe" decode "$work/in" "$work/win"
diff -r "$work/linux" "$work/win"
echo "$(ls "$work/win" | wc -l) signals, $(cat "$work"/win/* | wc -c) bytes of doubles alike"

echo "-- q7dec decodes, Linux against Windows"
sox -n -r 44100 -c 2 -b 24 "$work/pink44.wav" synth 2 pinknoise vol -14dB fade q 0.3 2 0.3
sox -n -r 96000 -c 2 -e floating-point -b 32 "$work/burst96.wav" synth 0.2 sine 1000 vol 0.9 pad 0.3 0.5
sox -n -r 48000 -c 1 -b 16 "$work/tone48.wav" synth 1 sine 440 vol -20dB
sox -n -r 48000 -c 4 -b 24 "$work/multi48.wav" synth 0.5 pinknoise vol -12dB
q7dec_exe="$win/cli/q7dec.exe"
both() {  # name, then q7dec's options and input
  local name=$1
  shift
  "$host/cli/q7dec" -q -o "$work/linux/$name.wav" "$@"
  win64 "$q7dec_exe" -q -o "$work/win/$name.wav" "$@" || { echo "q7dec.exe failed: $name" >&2; return 1; }
  cmp "$work/linux/$name.wav" "$work/win/$name.wav"
}
for level in -30 -20.5 -10 0; do both "pink44$level" -l "$level" "$work/pink44.wav"; done
for format in s16 s24 s32 f32 f64; do both "pink44$format" --format "$format" "$work/pink44.wav"; done
both burst96 "$work/burst96.wav"
both burst96debug --debug-band B "$work/burst96.wav"
both tone48 "$work/tone48.wav"
both multi48 -j 2 "$work/multi48.wav"
# The record's SHA-256 digests: the system's BCrypt on Windows, libcrypto here.
"$host/cli/q7dec" -q --report "$work/linux/report.jsonl" -o "$work/linux/rep.wav" "$work/pink44.wav"
win64 "$q7dec_exe" -q --report "$work/win/report.jsonl" -o "$work/win/rep.wav" "$work/pink44.wav"
digests() {
  python3 -c 'import json, sys
r = json.loads(open(sys.argv[1]).readline())
d = [r["input"]["audio_sha256"], r["output"]["audio_sha256"]]
assert all(len(x) == 64 for x in d), d
print(*d)' "$1"
}
[ "$(digests "$work/linux/report.jsonl")" = "$(digests "$work/win/report.jsonl")" ] ||
  { echo "the reports' SHA-256 digests differ" >&2; exit 1; }
# The VST3 bundles through our command-line host: Windows against Linux
# (whose renders the tests hold to q7dec's).
sox "$work/pink44.wav" -e floating-point -b 32 "$work/pink44f32.wav"
cmake --build "$host" --target vst3render q7vst3module >/dev/null
for f in burst96 pink44f32; do
  "$host/tests/plugin/vst3render" "$host/vst3/q7-decoder.vst3/Contents/x86_64-linux/q7-decoder.so" \
    "$work/$f.wav" "$work/linux/$f-vst3.wav" -12.3
  win64 "$win/tests/plugin/vst3render.exe" "$win/vst3/q7-decoder.vst3/Contents/x86_64-win/q7-decoder.vst3" \
    "$work/$f.wav" "$work/win/$f-vst3.wav" -12.3
  cmp "$work/linux/$f-vst3.wav" "$work/win/$f-vst3.wav"
done
echo "Windows decodes match Linux"

echo "-- 50 two-thread stereo decodes, 10 -j 2 batches, 10 two-thread multitrack decodes"
sox -n -r 48000 -c 2 -b 16 "$work/short.wav" synth 0.3 pinknoise vol -10dB
"$host/cli/q7dec" -q -o "$work/linux/short.wav" "$work/short.wav"
for i in $(seq 50); do
  timeout 60 /usr/lib/wine/wine64 "$q7dec_exe" -q -f -j 2 -o "$work/win/short.wav" "$work/short.wav" ||
    { echo "two-thread decode $i failed or hung" >&2; exit 1; }
  cmp "$work/linux/short.wav" "$work/win/short.wav"
done
mkdir "$work/batch"
for n in 1 2 3 4; do cp "$work/short.wav" "$work/batch/b$n.wav"; done
for i in $(seq 10); do
  rm -f "$work"/batch/*_dec.wav
  timeout 120 /usr/lib/wine/wine64 "$q7dec_exe" -q -j 2 "$work"/batch/b?.wav ||
    { echo "-j 2 batch $i failed or hung" >&2; exit 1; }
  for n in 1 2 3 4; do cmp "$work/linux/short.wav" "$work/batch/b${n}_dec.wav"; done
done
# The multitrack decode shares its channels out to its threads.
for i in $(seq 10); do
  timeout 60 /usr/lib/wine/wine64 "$q7dec_exe" -q -f -j 2 -o "$work/win/multi48.wav" "$work/multi48.wav" ||
    { echo "multitrack -j 2 decode $i failed or hung" >&2; exit 1; }
  cmp "$work/linux/multi48.wav" "$work/win/multi48.wav"
done
echo "all alike"

if [ -x tests/windows/q7dec-cases.sh ]; then
  echo "-- q7dec.exe cases under wine"
  # The table gets q7dec.exe, a folder of its own and wine's settings above.
  Q7_WINE=/usr/lib/wine/wine64 tests/windows/q7dec-cases.sh "$PWD/$q7dec_exe" "$work" "$host/cli/q7dec"
fi

echo "-- the native window, by keyboard"
# A display, a wine prefix and a server of its own.
(unset WINEPREFIX; scripts/check-windows-window.sh "$host")

echo "-- ZIP"
(cd "$win" && cpack -G ZIP >/dev/null)
zip=$(ls "$win"/q7-audio-decoder-*-win64.zip)
unzip -l "$zip"
listing=$(unzip -Z1 "$zip")
top=$(basename "$zip" .zip)
for f in q7-audio-decoder.exe help/helpQ7AudioDecoder.htm q7dec.exe q7enc.exe README-Windows.txt q7dec.txt \
  COPYRIGHT.txt q7-decoder.lv2/q7-decoder.dll q7-decoder.lv2/manifest.ttl q7-decoder.lv2/q7-decoder.ttl \
  q7-decoder.lv2/presets.ttl q7-decoder.vst3/Contents/x86_64-win/q7-decoder.vst3; do
  grep -qx "$top/$f" <<<"$listing" || { echo "$zip lacks $f" >&2; exit 1; }
done
echo "Windows checks passed"
