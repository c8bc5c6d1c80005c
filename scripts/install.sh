#!/usr/bin/env bash
# Builds the plug-in in Release and installs Vellomar.clap into the per-user CLAP folder.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELLOMAR_TESTS=OFF -DVELLOMAR_BENCH=OFF
cmake --build build/release --target Vellomar -j"$jobs"
mkdir -p "$HOME/.clap"
# A host may have the installed library mapped: writing into that file would change the code
# under it. A new file renamed over the old one leaves the running host its own copy.
target="$HOME/.clap/Vellomar.clap"
temporary=$(mktemp "$HOME/.clap/.Vellomar.clap.XXXXXX")
trap 'rm -f "$temporary"' EXIT
cp build/release/Vellomar.clap "$temporary"
chmod 755 "$temporary"
mv -f "$temporary" "$target"
trap - EXIT
echo "Installed $target"
