#!/usr/bin/env bash
# Installs every Debian package the build, tests and benchmarks need. Safe to run twice.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  juce-modules-source
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfreetype-dev libfontconfig1-dev libx11-dev libxcb1-dev libxext-dev libxinerama-dev
  libxrandr-dev libxcursor-dev libxcomposite-dev libasound2-dev
  zlib1g-dev libpng-dev libjpeg-dev libcurl4-gnutls-dev
  dpf-source
  fonts-dosis
  xvfb xauth x11-apps imagemagick
  valgrind zip unzip python3
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
