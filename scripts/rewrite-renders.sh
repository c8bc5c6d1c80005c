#!/usr/bin/env bash
# Rewrites the stored renders under tests/renders from the present sound, for when it changed
# on purpose; commit them with a message that says why. Uses a Debug build (build/debug unless
# given): scripts/rewrite-renders.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build/debug}
cmake --build "$build_dir" --target vellomar_processor_tests
VELLOMAR_REWRITE_RENDERS=1 "$build_dir/tests/vellomar_processor_tests" --gtest_filter='Renders/StoredRenders.*'
git status --short tests/renders
