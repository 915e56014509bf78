#!/usr/bin/env bash
# Installs the Debian 12 packages q7 Audio Decoder needs. Quiet and quick when
# everything is already there.
#   scripts/install-deps.sh          building and running: the window, q7dec, the plugins
#                                    and the Debian package (cpack)
#   scripts/install-deps.sh test     also the tests, the benchmarks and the package check
# CI's further stages each add their own tools on top:
#   scripts/install-deps.sh arm64    the ARM64 cross build and qemu
#   scripts/install-deps.sh windows  the mingw-w64 cross build, wine and a virtual display
#   scripts/install-deps.sh cluster  a single-node Slurm and GNU parallel
set -euo pipefail

runtime=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev libgl-dev fonts-dejavu-core
  libcli11-dev lv2-dev nlohmann-json3-dev libssl-dev libpng-dev
  libpulse-dev libdbus-1-dev
  libvst3sdk-dev
  pulseaudio
  dpkg-dev file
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
  man-db mmdebstrap lintian
  time linux-perf
  espeak-ng fluidsynth timgm6mb-soundfont
)

# The arm64 libraries q7dec links, from Debian's arm64 packages beside this
# machine's.
arm64=(g++-aarch64-linux-gnu qemu-user libssl-dev:arm64 libpng-dev:arm64)
# mingw-w64 with posix threads and 64-bit wine (about 170 MB to fetch); a
# virtual display, xdotool and ImageMagick's import for the native window.
windows=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 groff-base unzip xvfb xauth xdotool imagemagick)
cluster=(slurmctld slurmd slurm-client munge parallel)

packages=("${runtime[@]}")
case "${1:-}" in
  "") ;;
  test) packages+=("${testing[@]}") ;;
  arm64) packages=("${arm64[@]}") ;;
  windows) packages=("${windows[@]}") ;;
  cluster) packages=("${cluster[@]}") ;;
  *) echo "usage: install-deps.sh [test|arm64|windows|cluster]" >&2; exit 2 ;;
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
if [ "${1:-}" = arm64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
fi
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
# The cluster's services stay down as installed: its stage starts the
# daemons itself.
policy=""
if [ "${1:-}" = cluster ] && [ ! -e /usr/sbin/policy-rc.d ]; then
  policy=/usr/sbin/policy-rc.d
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  trap 'rm -f "$policy"' EXIT
fi
apt-get update -qq >/dev/null
apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}" >/dev/null
