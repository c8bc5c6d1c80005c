#pragma once

#include "dsp/WowFlutterModulator.h"

#include <array>
#include <emmintrin.h>

// The transport step (WowFlutterModulator::processSample) for four lanes at once, with the
// same operations in the same order, so each lane's output and state are bit-identical to a
// lone modulator's. The sines, the steps of the random sequences and the delay lines' writes
// and reads stay per lane; every modulator keeps its own sequence, draw order and line.
// The tape lanes take it at block start and give it back at block end; the wow depth comes
// with every sample. The per-sample step is in TransportLanesKernel.h.
struct TransportLanes
{
    __m128 wowPhase, wowIncrement, flutterPhase, flutterIncrement;
    __m128 randomWalk, randomWalkCoefficient, walkScale, wowRateMultiplier;
    __m128 flutterScale;                          // 0.35 flutterDepth: fixed per block
    __m128 nominalDelay, excursionScale, longestDelay; // longest: maximumDelay - 2
    __m128 spliceGain, spliceTarget, spliceAttack, spliceRelease, splicePitchDepth;
    __m128 pitchMask, ampMask, chanceAllowed;     // splicePitch, spliceAmp, a splice may start
    __m128 splicePerSample;
    __m128i spliceState, rateCounter, lastOfRateInterval;
    __m128i linePosition, lineLast;               // lineLast: the line's size - 1
    float spliceDepth[4], spliceRate[4];
    juce::int64 seeds[4];                         // each modulator's own random sequence
    float* lines[4];
    int drewChance = 0; // lanes that drew a splice chance since take: their cached chance is current

    void take (const std::array<WowFlutterModulator*, 4>& modulators) noexcept;
    void give (const std::array<WowFlutterModulator*, 4>& modulators) const noexcept;

    // One sample through the first `count` lanes; the others keep every value.
    __m128 process (__m128 x, __m128 wowDepth, int count) noexcept;

    template <int count>
    inline __m128 run (__m128 x, __m128 wowDepth) noexcept;
    inline __m128 runFor (__m128 x, __m128 wowDepth, int count) noexcept;
};
