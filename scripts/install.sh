#!/usr/bin/env bash
# Builds the plug-in in Release and installs Vellomar.clap into the per-user CLAP folder.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELLOMAR_TESTS=OFF -DVELLOMAR_BENCH=OFF
cmake --build build/release --target Vellomar -j"$jobs"
mkdir -p "$HOME/.clap"
cp build/release/Vellomar.clap "$HOME/.clap/Vellomar.clap"
echo "Installed $HOME/.clap/Vellomar.clap"
