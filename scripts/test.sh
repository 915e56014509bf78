#!/usr/bin/env bash
# Builds everything in Release and runs every test; the tests that skipped
# are listed with their reasons at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQ7_BUILD_TESTS=ON -DQ7_BUILD_BENCH=ON >/dev/null
cmake --build build
rc=0
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2 \
  --output-junit "$PWD/build/Testing/results.xml" || rc=$?
scripts/skip-reasons.py build/Testing/results.xml || true
exit "$rc"
