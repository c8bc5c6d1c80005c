#!/usr/bin/env bash
# The whole plug-in through the CLAP boundary: instructions per stereo host sample (callgrind,
# counting only the host's processing loop) and CPU time per audio time, for each host rate and
# oversampling factor, with the parameter defaults and 512-sample blocks.
# Usage: scripts/callgrind-clap.sh [release-build-dir]   (cmake -DCMAKE_BUILD_TYPE=Release)
set -euo pipefail
build=${1:-build/release}
host="$build/tools/vellomar-host"
plugin="$build/Vellomar.clap"
[ -x "$host" ] && [ -f "$plugin" ] || { echo "build $host and $plugin first (targets vellomar-host, Vellomar; Release)"; exit 1; }
command -v valgrind > /dev/null || { echo "valgrind is not installed"; exit 1; }
seconds=${SECONDS_OF_AUDIO:-1}
# SETTINGS=startup measures the start-up preset instead of the parameter defaults, SETTINGS=automated
# the preset with the host moving Drive, Mix and Feedback (one event each per block), SETTINGS=loud
# the preset at Drive 100 with a 12 kHz tone at -6 dBFS over the music; RATES and
# FACTORS choose a subset.
settings=${SETTINGS:-defaults}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '| rate | factor | instructions / stereo sample | CPU time / audio time |\n|---|---|---|---|\n'
for rate in ${RATES:-44100 48000 96000}; do
  for factor in ${FACTORS:-1 2 4}; do
    ratio=$("$host" bench "$plugin" --rate $rate --factor $factor --settings "$settings" --seconds 4 2> /dev/null | sed -n 's/^| [0-9]* | [0-9]* | \([0-9.]*\) |$/\1/p')
    valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect='*benchProcessBlocks*' \
      "$host" bench "$plugin" --rate $rate --factor $factor --settings "$settings" --seconds "$seconds" > /dev/null 2> "$work/log"
    samples=$(sed -n 's/.*: \([0-9]*\) stereo samples.*/\1/p' "$work/log")
    ir=$(callgrind_annotate "$work/out" 2> /dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)
    printf '| %s | %s | %s | %s |\n' "$rate" "$factor" "$(( ir / samples ))" "$ratio"
  done
done
