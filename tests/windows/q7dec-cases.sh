#!/usr/bin/env bash
# q7dec.exe under wine, case by case, against this machine's q7dec: decodes
# (plain, RF64, multitrack, metadata, non-ASCII names, standard output) give
# the same bytes, refusals the same words and exit codes, an existing output
# is replaced only with -f, device names and folders are refused as outputs,
# --overview writes the picture Linux writes (decoded pixel for pixel) and a
# picture that cannot be written is refused as on Linux, leaving no file,
# and Ctrl-C stops a decode with 130, leaving the old output as it was and no
# temporary file. Fixtures are made here with sox and python3.
# Usage: tests/windows/q7dec-cases.sh Q7DEC.EXE WORK_DIR [LINUX_Q7DEC]
# (LINUX_Q7DEC defaults to build/cli/q7dec; Q7_WINE names wine64, and wine's
# prefix and settings come from the environment.)
set -euo pipefail
exe=$(realpath "$1")
work=$2
linux=$(realpath "${3:-build/cli/q7dec}")
png_reader=$(realpath "$(dirname "$0")/../decode/read_png.py")
wine=${Q7_WINE:-/usr/lib/wine/wine64}
cd "$work"
mkdir -p cases
cd cases

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# One decode thread: the two-thread hand-off has its own repeated check.
win() { timeout 120 "$wine" "$exe" -q -j 1 "$@"; }
lin() { "$linux" -q -j 1 "$@"; }

# Fixtures.
sox -n -r 44100 -c 2 -b 24 pink.wav synth 1.5 pinknoise vol -14dB
sox -n -r 48000 -c 6 -b 16 multi.wav synth 0.5 pinknoise vol -12dB
sox -n -r 48000 -c 2 -b 16 tone.wav synth 0.5 sine 440 vol -20dB
sox -n -r 22050 -c 2 -b 16 rate22.wav synth 0.2 sine 440
sox -n -r 96000 -c 2 -b 24 long.wav synth 40 pinknoise vol -14dB
printf 'not a wave file at all' >text.wav
cp pink.wav 'Bänd ü 日本.wav'
# RF64 form of pink.wav: a ds64 chunk carries the sizes.
python3 - pink.wav pink-rf64.wav <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos, chunks = 12, []
while pos + 8 <= len(data):
    cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
    chunks.append((cid, data[pos + 8:pos + 8 + size]))
    pos += 8 + size + (size & 1)
fmt = next(body for cid, body in chunks if cid == b'fmt ')
audio = next(body for cid, body in chunks if cid == b'data')
frames = len(audio) // struct.unpack('<H', fmt[12:14])[0]
body = b'WAVE' + b'ds64' + struct.pack('<IQQQI', 28, 0, len(audio), frames, 0)
body += b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', 0xFFFFFFFF)
riff = len(body) + len(audio)
body = body.replace(struct.pack('<QQ', 0, len(audio)), struct.pack('<QQ', riff, len(audio)), 1)
open(sys.argv[2], 'wb').write(b'RF64' + struct.pack('<I', 0xFFFFFFFF) + body + audio)
PY
# tone.wav with a comment in a LIST chunk before its samples.
python3 - tone.wav noted.wav <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
text = b'Take 3, reel B\0'
info = b'INFO' + b'ICMT' + struct.pack('<I', len(text)) + text
chunk = b'LIST' + struct.pack('<I', len(info)) + info
at = data.index(b'data')
body = data[8:at] + chunk + data[at:]
open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY

echo "-- decodes: the same bytes as on Linux"
while IFS='|' read -r name input options; do
  # shellcheck disable=SC2086 # the options are words
  lin $options -o "lin-$name" "$input" || fail "$name: Linux decode"
  # shellcheck disable=SC2086
  win $options -o "win-$name" "$input" || fail "$name: Windows decode exit $?"
  cmp -s "lin-$name" "win-$name" || fail "$name: bytes differ from Linux"
done <<'TABLE'
plain.wav|pink.wav|
level.wav|pink.wav|-l -20.5 --format f64
rf64.wav|pink-rf64.wav|
multitrack.wav|multi.wav|
noted.wav|noted.wav|
stripped.wav|noted.wav|--strip-metadata
unicode-ö.wav|Bänd ü 日本.wav|
TABLE
grep -q "Take 3, reel B" win-noted.wav || fail "metadata: the comment is not kept"
! grep -q "Take 3, reel B" win-stripped.wav || fail "metadata: --strip-metadata kept it"
win -o - pink.wav >win-stdout.wav || fail "standard output: exit $?"
cmp -s win-stdout.wav lin-plain.wav || fail "standard output: not the bytes of the file"

echo "-- refusals: the same words and exit codes as on Linux"
mkdir -p folder
while IFS='|' read -r name args; do
  # shellcheck disable=SC2086
  lin $args 2>"lin-$name.txt" && linRc=0 || linRc=$?
  # shellcheck disable=SC2086
  win $args 2>"win-$name.txt" && winRc=0 || winRc=$?
  tr -d '\r' <"win-$name.txt" >"win-$name.lf"
  [ "$linRc" = "$winRc" ] || fail "$name: exit $winRc, Linux $linRc"
  cmp -s "lin-$name.txt" "win-$name.lf" ||
    fail "$name: says '$(cat "win-$name.lf")', Linux '$(cat "lin-$name.txt")'"
done <<'TABLE'
not-wav|-o out-text.wav text.wav
rate|-o out-rate.wav rate22.wav
missing|-o out-missing.wav no-such-input.wav
exists|-o lin-plain.wav pink.wav
input-is-output|-f -o pink.wav pink.wav
folder-output|-o folder pink.wav
no-folder|-o no-such-folder/out.wav pink.wav
report-is-input|--report pink.wav pink.wav
verify-and-skip|--verify --skip-existing --report runs.jsonl pink.wav
TABLE

echo "-- devices and folders as outputs"
for output in NUL nul.wav Con COM1 lpt9.txt 'aux .wav' folder 'folder\'; do
  win -f -o "$output" pink.wav 2>refusal.txt && rc=0 || rc=$?
  [ "$rc" = 1 ] || fail "output $output: exit $rc"
  grep -Eq "Cannot create: .*(is a device, not a regular file|Is a directory)" refusal.txt ||
    fail "output $output: says '$(cat refusal.txt)'"
done

echo "-- an existing output: kept without -f, replaced with it"
cp pink.wav kept.wav
win -o kept.wav multi.wav 2>/dev/null && fail "-o existing without -f: decoded"
cmp -s kept.wav pink.wav || fail "-o existing without -f: the file changed"
win -f -o kept.wav pink.wav || fail "-f: exit $?"
cmp -s kept.wav lin-plain.wav || fail "-f: not replaced by the decode"

echo "-- backslashes, a stale temporary file, a report appended to"
# A path from the root, which a Windows-style parser would take for "/option".
win -o "$PWD/win-rooted.wav" "$PWD/pink.wav" || fail "rooted paths: exit $?"
cmp -s win-rooted.wav lin-plain.wav || fail "rooted paths: not the decode"
win -o 'folder\nested.wav' pink.wav || fail "backslash path: exit $?"
cmp -s folder/nested.wav lin-plain.wav || fail "backslash path: not the decode"
# The default output beside an input named with backslashes, its folder's
# dot no extension.
mkdir -p rec.d
cp pink.wav rec.d/take1.wav
win 'rec.d\take1.wav' || fail "default output, backslash path: exit $?"
cmp -s rec.d/take1_dec.wav lin-plain.wav ||
  fail "default output, backslash path: not rec.d\\take1_dec.wav"
touch -d '2 days ago' folder/.old.wav.q7dec-AbC123
win -f -o folder/old.wav pink.wav 2>stale.txt || fail "stale: exit $?"
grep -q 'del "folder.\.old\.wav\.q7dec-AbC123"' stale.txt || fail "stale: says '$(cat stale.txt)'"
rm folder/.old.wav.q7dec-AbC123
win --report runs.jsonl -o report1.wav pink.wav || fail "report: exit $?"
win --report runs.jsonl -o report2.wav multi.wav || fail "report: exit $?"
python3 -c 'import json, sys; [json.loads(l) for l in open(sys.argv[1], "rb")]' runs.jsonl &&
  [ "$(wc -l <runs.jsonl)" = 2 ] || fail "report: not two JSON lines: $(cat runs.jsonl)"

echo "-- records: --verify of the whole file from another folder, --skip-existing of a proven decode only"
win --report trust.jsonl -o trust.wav pink.wav || fail "trust: exit $?"
(cd folder && timeout 120 "$wine" "$exe" -q --verify --report ../trust.jsonl ../trust.wav) ||
  fail "verify from another folder: exit $?"
win --skip-existing --report trust.jsonl -o trust.wav pink.wav 2>skip.txt || fail "skip: exit $?"
cmp -s trust.wav lin-plain.wav || fail "skip: the output changed"
printf '\200\273' | dd of=trust.wav bs=1 seek=24 conv=notrunc 2>/dev/null
win --verify --report trust.jsonl -o trust.wav pink.wav 2>verify.txt && fail "changed header: verified"
grep -q "MISMATCH: the output's fmt chunk differs" verify.txt || fail "changed header: says '$(cat verify.txt)'"
win --skip-existing --report trust.jsonl -o trust.wav pink.wav 2>redo.txt || fail "redo: exit $?"
cmp -s trust.wav lin-plain.wav || fail "redo: a changed output was not decoded again"

echo "-- --overview: the pixels of Linux's picture"
lin -l -20.5 --overview lin-ov.png -o lin-ov.wav pink.wav || fail "overview: Linux exit $?"
win -l -20.5 --overview win-ov.png -o win-ov.wav pink.wav || fail "overview: exit $?"
for side in lin win; do
  python3 "$png_reader" "$side-ov.png" "$side-ov.rgb" >"$side-ov.size" ||
    fail "overview: $side-ov.png does not read as a PNG"
done
[ "$(cat win-ov.size)" = "1200 520 8 2" ] || fail "overview: $(cat win-ov.size), not 1200x520 RGB"
cmp -s lin-ov.rgb win-ov.rgb || fail "overview: the pixels differ from Linux's"
cmp -s lin-ov.wav win-ov.wav || fail "overview: the decode differs from Linux's"
# Written again over itself with -f, through a temporary file.
win -f -l -20.5 --overview win-ov.png -o win-ov.wav pink.wav || fail "overview -f: exit $?"
python3 "$png_reader" win-ov.png win-ov.rgb >/dev/null && cmp -s lin-ov.rgb win-ov.rgb ||
  fail "overview -f: not the picture"
while IFS='|' read -r name picture; do
  lin -f --overview "$picture" -o "lin-$name.wav" pink.wav 2>"lin-$name.txt" && linRc=0 || linRc=$?
  win -f --overview "$picture" -o "win-$name.wav" pink.wav 2>"win-$name.txt" && winRc=0 || winRc=$?
  tr -d '\r' <"win-$name.txt" >"win-$name.lf"
  [ "$winRc" != 0 ] && [ "$linRc" = "$winRc" ] || fail "$name: exit $winRc, Linux $linRc"
  cmp -s "lin-$name.txt" "win-$name.lf" ||
    fail "$name: says '$(cat "win-$name.lf")', Linux '$(cat "lin-$name.txt")'"
  grep -q "Cannot create: " "win-$name.lf" || fail "$name: says '$(cat "win-$name.lf")'"
done <<'TABLE'
overview-no-folder|no-such-folder/ov.png
overview-folder|folder
TABLE
win -f --overview NUL.png -o win-ov-device.wav pink.wav 2>ov-device.txt && fail "overview NUL.png: written"
grep -q "Cannot create: NUL.png: is a device, not a regular file" ov-device.txt ||
  fail "overview NUL.png: says '$(cat ov-device.txt)'"
stray=$(find . -name '*.png*' ! -name 'lin-ov.png' ! -name 'win-ov.png')
[ -z "$stray" ] || fail "overview: files left: $stray"

echo "-- --help: what this build does, and the manual in the ZIP"
win --help >help.txt || fail "--help: exit $?"
grep -q -- "--overview FILE" help.txt || fail "--help does not offer --overview"
grep -q "q7dec.txt" help.txt || fail "--help does not point to q7dec.txt"
! grep -q "q7dec(1)" help.txt || fail "--help points to a manual page Windows has not got"

echo "-- Ctrl-C: exit 130, the old output kept, no temporary file"
# wine turns SIGINT into the console's Ctrl-C event, sent to the handler on
# a thread of its own, as Windows does.
cp pink.wav interrupted.wav
"$wine" "$exe" -j 1 -f -o interrupted.wav long.wav 2>ctrl-c.txt &
pid=$!
for _ in $(seq 600); do
  temp=$(find . -maxdepth 1 -name '.interrupted.wav.q7dec-*' -size +100k)
  [ -n "$temp" ] && break
  sleep 0.1
done
[ -n "$temp" ] || fail "Ctrl-C: the decode did not start"
kill -INT "$pid"
wait "$pid" && rc=0 || rc=$?
[ "$rc" = 130 ] || fail "Ctrl-C: exit $rc"
grep -q "long.wav: not decoded (interrupted)" ctrl-c.txt || fail "Ctrl-C: says '$(cat ctrl-c.txt)'"
cmp -s interrupted.wav pink.wav || fail "Ctrl-C: the old output changed"
leftovers=$(find . -name '.*.q7dec-*')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

if [ "$failures" -gt 0 ]; then
  echo "$failures q7dec.exe cases failed" >&2
  exit 1
fi
echo "all q7dec.exe cases passed"
