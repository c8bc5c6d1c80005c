#!/usr/bin/env bash
# Builds everything in Debug (JUCE's assertions and leak detector are on only there) and runs
# the whole suite with ctest. BUILD_DIR and CMAKE_ARGS choose another build, e.g. the sanitizers;
# JOBS the parallel jobs (all cores by default). TARGETS builds only those targets and LABELS
# runs only the tests whose ctest labels match that regular expression (CI's narrower passes).
# Builds in batches of sources (VELLOMAR_UNITY_BUILD), which reads JUCE's headers once a batch:
# a whole build takes about a third of the time. Prints how long the pass took.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build_dir=${BUILD_DIR:-build/debug}
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DVELLOMAR_UNITY_BUILD=ON ${CMAKE_ARGS:-}
targets=()
for target in ${TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build_dir" -j"$jobs" "${targets[@]}"
built=$(date +%s)
ctest_args=(--test-dir "$build_dir" --output-on-failure -j"$jobs" --no-tests=error)
if [ -n "${LABELS:-}" ]; then ctest_args+=(-L "$LABELS"); fi
# The editor's tests open windows: without a display they run under a virtual X server.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x800x24" ctest "${ctest_args[@]}"
else
  ctest "${ctest_args[@]}"
fi
finished=$(date +%s)
echo "test.sh: $build_dir built in $((built - started)) s, tested in $((finished - built)) s, $((finished - started)) s in all"
