#!/usr/bin/env bash
# Installs the Debian 12 packages q7 Audio Decoder needs. Quiet and quick when
# everything is already there.
#   scripts/install-deps.sh        building and running: the window, q7dec, the plugins
#   scripts/install-deps.sh test   also the tests, the benchmarks and the package check
set -euo pipefail

runtime=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev libgl-dev fonts-dejavu-core
  libcli11-dev lv2-dev nlohmann-json3-dev libssl-dev libpng-dev
  libpulse-dev libdbus-1-dev
  libvst3sdk-dev
  pulseaudio
)
testing=(
  make
  pulseaudio-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-jsonschema
  sox ffmpeg mediainfo xvfb xauth
  clang libclang-rt-14-dev
  liblilv-dev lilv-utils ecasound lv2file sordi python3 python3-mpmath libmpfr-dev
  ardour
  dpkg-dev file man-db mmdebstrap lintian
  time linux-perf
  espeak-ng fluidsynth timgm6mb-soundfont
)

packages=("${runtime[@]}")
case "${1:-}" in
  "") ;;
  test) packages+=("${testing[@]}") ;;
  *) echo "usage: install-deps.sh [test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "install-deps: installing ${#missing[@]} packages, this takes a few minutes" >&2
export DEBIAN_FRONTEND=noninteractive
# The VST3 interfaces (MIT licensed from 3.8 on) are packaged in Debian's
# unstable suite alone. Its source comes from the mirror this machine already
# uses for Debian, and the pin takes nothing else from it.
if [[ " ${missing[*]} " == *" libvst3sdk-dev "* ]]; then
  sid_source=/etc/apt/sources.list.d/q7-unstable.sources
  if [ ! -e "$sid_source" ]; then
    mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '
      /^URIs:/ { uri = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i !~ /-/) suite = 1 }
      /^$/ { if (suite && uri !~ /security/) { print uri; exit } uri = ""; suite = 0 }
      END { if (suite && uri !~ /security/) print uri }' | head -n 1)
    [ -n "$mirror" ] || mirror=$(grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
      awk '$0 !~ /security/ && $3 !~ /-/ && $2 ~ /debian/ { print $2; exit }')
    [ -n "$mirror" ] || { echo "install-deps: no Debian source in /etc/apt to take libvst3sdk-dev from" >&2; exit 1; }
    printf 'Types: deb\nURIs: %s\nSuites: sid\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$mirror" >"$sid_source"
    printf 'Package: *\nPin: release n=sid\nPin-Priority: 1\n\nPackage: libvst3sdk-dev\nPin: release n=sid\nPin-Priority: 500\n' \
      >/etc/apt/preferences.d/q7-unstable
  fi
fi
apt-get update -qq >/dev/null
apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}" >/dev/null
