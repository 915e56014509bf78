#!/usr/bin/env bash
# Builds the Debian package from a built tree, checks it with lintian (which
# must report no error) and proves it in a clean root: a throw-away Debian 12
# chroot (mmdebstrap) in which `apt install ./<deb>` pulls the dependencies,
# then q7dec, the manual pages, the LV2 bundle (lv2ls, lv2apply), the VST3
# bundle's place and the window (offscreen, and its answers without a
# display) are tried. Root only; bounded in time.
#   scripts/check-package.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
limit=${Q7_PACKAGE_CHECK_SECONDS:-600}

if [ "$(id -u)" -ne 0 ]; then
  echo "check-package: needs root for the chroot; skipped" >&2
  exit 0
fi
for tool in cpack mmdebstrap dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { echo "check-package: $tool missing (scripts/install-deps.sh test)" >&2; exit 1; }
done

echo "== Debian package =="
rm -f "$build"/q7-audio-decoder_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/q7-audio-decoder_*.deb)
dpkg-deb -f "$deb" Package Version Depends Recommends

echo "== lintian =="
# Errors fail the check; anything else it says is shown. Overrides are in
# packaging/lintian-overrides, each with its reason.
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "lintian: no errors"

# The machine's own Debian sources, so the chroot reaches the same archive.
sources=/etc/apt/sources.list.d/debian.sources
[ -f "$sources" ] || sources=http://deb.debian.org/debian

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$deb" "$work/q7.deb"
# A 0.2 s stereo 32-bit float WAV at 48000 Hz for q7dec, lv2apply and the window.
python3 - "$work/in.wav" <<'PY'
import math, struct, sys
rate, frames = 48000, 9600
data = b"".join(struct.pack("<ff", 0.3 * math.sin(2 * math.pi * 440 * i / rate),
                            0.1 * math.sin(2 * math.pi * 3000 * i / rate)) for i in range(frames))
fmt = struct.pack("<HHIIHH", 3, 2, rate, rate * 8, 8, 32)
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + struct.pack("<I", 16)
            + fmt + b"data" + struct.pack("<I", len(data)) + data)
PY

cat > "$work/inside.sh" <<'INSIDE'
#!/bin/sh
# Runs in the fresh root after the package was installed.
set -eu
cd /tmp
q7dec --version
q7dec -q -o out.wav in.wav
test -s out.wav
man -P cat q7dec | grep -qi 'reference level' || { echo "man q7dec: page not found" >&2; exit 1; }
man -P cat q7-audio-decoder | grep -qi 'q7dec' || { echo "man q7-audio-decoder: page not found" >&2; exit 1; }
echo "man q7dec, man q7-audio-decoder: ok"
lv2ls | grep -q 'q7audiodecoder.example.org/lv2/decoder#mono'
lv2ls | grep -q 'q7audiodecoder.example.org/lv2/decoder#stereo'
lv2apply -i in.wav -o lv2.wav http://q7audiodecoder.example.org/lv2/decoder#stereo
test -s lv2.wav
echo "lv2ls, lv2apply: ok"
test -f /usr/lib/vst3/q7-decoder.vst3/Contents/x86_64-linux/q7-decoder.so
desktop-file-validate /usr/share/applications/q7-audio-decoder.desktop
test -f /usr/share/icons/hicolor/scalable/apps/q7-audio-decoder.svg
test -f /usr/share/q7-audio-decoder/help/helpQ7AudioDecoder.htm
# Without a display the window answers --version and says why it cannot open.
q7-audio-decoder --version | grep -q '^q7-audio-decoder (q7 Audio Decoder) '
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM q7-audio-decoder 2>/tmp/nodisplay.txt || rc=$?
[ "$rc" -eq 1 ] && grep -q 'no display' /tmp/nodisplay.txt || { echo "window without a display: exit $rc" >&2; exit 1; }
# The window with a file given as the desktop entry passes it: still running
# after three seconds means it started and took the file without failing.
rc=0
QT_QPA_PLATFORM=offscreen timeout 3 q7-audio-decoder /tmp/in.wav || rc=$?
[ "$rc" -eq 124 ] || { echo "window exited with $rc" >&2; exit 1; }
echo "window: ok"
INSIDE
chmod +x "$work/inside.sh"

echo "== clean Debian 12 root: apt install ./$(basename "$deb") =="
timeout "$limit" mmdebstrap --quiet --variant=apt --mode=root \
  --include=man-db,lilv-utils,desktop-file-utils \
  --customize-hook="copy-in $work/q7.deb $work/in.wav $work/inside.sh /tmp" \
  --customize-hook='chroot "$1" sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /tmp/q7.deb >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }"' \
  --customize-hook='chroot "$1" /tmp/inside.sh' \
  bookworm /dev/null "$sources"
echo "check-package: the package installs and runs in a clean root"
