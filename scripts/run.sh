#!/usr/bin/env bash
# Builds in Release and opens the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  {
    echo "run: built, but there is no display (\$DISPLAY and \$WAYLAND_DISPLAY are unset),"
    echo "run: so the window cannot open. Decode from the command line instead:"
    echo "run:   build/cli/q7dec INPUT.wav        (writes INPUT_dec.wav; --help for options)"
  } >&2
  exit 1
fi
exec build/app/Q7AudioDecoder "$@"
