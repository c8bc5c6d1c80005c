#!/usr/bin/env bash
# Instructions per stereo host sample of one instance (512-sample blocks, parameter defaults),
# counted by callgrind over the processing only, for each rate and oversampling factor.
# Usage: scripts/callgrind-cost.sh [build-dir]   (a Release build: cmake -DCMAKE_BUILD_TYPE=Release)
set -euo pipefail
build=${1:-build/release}
probe="$build/bench/vellomar_cost"
[ -x "$probe" ] || { echo "build $probe first (target vellomar_cost, Release)"; exit 1; }
seconds=${SECONDS_OF_AUDIO:-1}
# SETTINGS=startup measures the start-up preset instead of the parameter defaults; RATES and
# FACTORS choose a subset.
settings=${SETTINGS:-defaults}
# PLAIN_SSE2=1 measures the plain SSE2 build of the kernels where the AVX build would run.
plain=${PLAIN_SSE2:-0}
printf '| rate | factor | instructions / stereo sample | CPU time / audio time |\n|---|---|---|---|\n'
for rate in ${RATES:-44100 48000 96000}; do
  for factor in ${FACTORS:-1 2 4}; do
    out=$(mktemp)
    ratio=$("$probe" --rate $rate --factor $factor --settings "$settings" --plain-sse2 "$plain" --seconds 4 | sed 's/.*cpu\/audio //')
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*runBlocks*' \
      "$probe" --rate $rate --factor $factor --settings "$settings" --plain-sse2 "$plain" --seconds "$seconds" > "$out.txt" 2>/dev/null
    samples=$(sed -n 's/.*: \([0-9]*\) stereo samples.*/\1/p' "$out.txt")
    ir=$(callgrind_annotate "$out" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)
    printf '| %s | %s | %s | %s |\n' "$rate" "$factor" "$(( ir / samples ))" "$ratio"
    rm -f "$out" "$out.txt"
  done
done
