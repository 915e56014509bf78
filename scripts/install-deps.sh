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
apt-get update -qq >/dev/null
apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}" >/dev/null
