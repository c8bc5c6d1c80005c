#!/usr/bin/env bash
# Builds everything in Debug (JUCE's assertions and leak detector are on only there) and runs
# the whole suite with ctest. BUILD_DIR and CMAKE_ARGS choose another build, e.g. the sanitizers;
# JOBS the parallel jobs (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build_dir=${BUILD_DIR:-build/debug}
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug ${CMAKE_ARGS:-}
cmake --build "$build_dir" -j"$jobs"
# The editor's tests open windows: without a display they run under a virtual X server.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x800x24" ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"
else
  ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"
fi
