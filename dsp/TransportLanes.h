#pragma once

#include "dsp/WowFlutterModulator.h"

#include <array>
#include "dsp/simd/Lanes.h"

// The transport step (WowFlutterModulator::processSample) for four lanes at once, with the
// same operations in the same order, so each lane's output and state are bit-identical to a
// lone modulator's. The sines, the steps of the random sequences and the delay lines' writes
// and reads stay per lane; every modulator keeps its own sequence, draw order and line.
// The tape lanes take it at block start and give it back at block end; the wow depth comes
// with every sample. The per-sample step is in TransportLanesKernel.h.
struct TransportLanes
{
    FloatLanes wowPhase, wowIncrement, flutterPhase, flutterIncrement;
    FloatLanes randomWalk, randomWalkCoefficient, walkScale, wowRateMultiplier;
    FloatLanes flutterScale;                          // 0.35 flutterDepth: fixed per block
    FloatLanes nominalDelay, excursionScale, longestDelay; // longest: maximumDelay - 2
    FloatLanes spliceGain, spliceTarget, spliceAttack, spliceRelease, splicePitchDepth;
    FloatLanes pitchMask, ampMask, chanceAllowed;     // splicePitch, spliceAmp, a splice may start
    FloatLanes splicePerSample;
    IntLanes spliceState, rateCounter, lastOfRateInterval;
    IntLanes linePosition, lineLast;               // lineLast: the line's size - 1
    float spliceDepth[4], spliceRate[4];
    juce::int64 seeds[4];                         // each modulator's own random sequence
    float* lines[4];
    int drewChance = 0; // lanes that drew a splice chance since take: their cached chance is current

    void take (const std::array<WowFlutterModulator*, 4>& modulators) noexcept;
    void give (const std::array<WowFlutterModulator*, 4>& modulators) const noexcept;

    // One sample through the first `count` lanes; the others keep every value.
    FloatLanes process (FloatLanes x, FloatLanes wowDepth, int count) noexcept;

    template <int count>
    inline FloatLanes run (FloatLanes x, FloatLanes wowDepth) noexcept;
    inline FloatLanes runFor (FloatLanes x, FloatLanes wowDepth, int count) noexcept;
};
