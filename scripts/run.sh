#!/usr/bin/env bash
# Builds in Release and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
exec build/bench/q7bench --benchmark_counters_tabular=true "$@"
