#!/usr/bin/env bash
# Builds the window, q7dec and the plugins in Release and opens the window.
# Installs only what building and running need; scripts/test.sh adds the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQ7_BUILD_TESTS=OFF -DQ7_BUILD_BENCH=OFF >/dev/null
cmake --build build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Built as asked; only the window needs a display.
  {
    echo "run: built. There is no display (\$DISPLAY and \$WAYLAND_DISPLAY are unset),"
    echo "run: so the window does not open. Decode from the command line instead:"
    echo "run:   build/cli/q7dec INPUT.wav        (writes INPUT_dec.wav; --help for options)"
  } >&2
  exit 0
fi
exec build/app/Q7AudioDecoder "$@"
