#!/usr/bin/env bash
# Builds everything in Debug (JUCE's assertions and leak detector are on only there) and runs
# the whole suite with ctest. BUILD_DIR and CMAKE_ARGS choose another build, e.g. the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
build_dir=${BUILD_DIR:-build/debug}
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug ${CMAKE_ARGS:-}
cmake --build "$build_dir" -j"$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"
