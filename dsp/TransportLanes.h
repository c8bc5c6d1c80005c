#pragma once

#include "dsp/WowFlutterModulator.h"

#include <array>
#include "dsp/simd/Lanes.h"

namespace TransportKernel
{
struct LaneConstants;
}

// The transport step (WowFlutterModulator::processSample) for four lanes at once, with the
// arithmetic written once for both (TransportStep) and the same draws in the same order, so each
// lane's output and state are bit-identical to a lone modulator's. The steps of the random
// sequences stay per lane (every modulator keeps its own sequence and draw order), and so do the
// delay lines' writes; each line's four samples are read as one vector.
// The tape lanes take it at block start and give it back at block end; the wow depth comes
// with every sample. The per-sample step is in TransportLanesKernel.h.
struct TransportLanes
{
    FloatLanes wowPhase, wowIncrement, wowStep, flutterPhase, flutterStep; // wowStep: at the present wow rate
    FloatLanes wowSine, wowCosine, flutterSine, flutterCosine;
    FloatLanes wowSineRest, wowCosineRest, flutterSineRest, flutterCosineRest;
    FloatLanes wowTurnSine, wowTurnCosineLessOne, flutterTurnSine, flutterTurnCosineLessOne;
    FloatLanes randomWalk, randomWalkCoefficient, walkScale, wowRateMultiplier;
    FloatLanes flutterScale;                          // 0.35 flutterDepth: fixed per block
    FloatLanes nominalDelay, excursionScale, longestDelay; // longest: maximumDelay - 2
    FloatLanes spliceGain, spliceTarget, spliceAttack, spliceRelease, splicePitchDepth;
    FloatLanes pitchSetting, ampSetting, chanceAllowed; // splicePitch, spliceAmp (1 on, 0 off), a splice may start
    FloatLanes pitchShare, ampShare, shareStep;         // the switches' glides
    IntLanes spliceState, spliceWait, rateCounter, lastOfRateInterval;
    IntLanes linePosition, lineSize;
    float spliceDepth[4], splicePerSample[4], chanceRate[4];
    alignas (16) juce::int64 seeds[4]; // each modulator's own random sequence (bits above 47 undefined: see RandomLanes)
    float* lines[4];
    int ranLanes = 0; // the lanes that ran a sample since take

    void take (const std::array<WowFlutterModulator*, 4>& modulators) noexcept;
    void give (const std::array<WowFlutterModulator*, 4>& modulators) const noexcept;

    // One sample through the first `count` lanes; the others keep every value.
    FloatLanes process (FloatLanes x, FloatLanes wowDepth, int count) noexcept;

    // The rare parts of a step, for the lanes whose bit is set: a splice's wait drawn or over
    // (a splice then starts), and a new wow rate with the oscillators set afresh from their
    // phases (the wow phase taken on from where it was before the step's advance).
    void takeSpliceEvents (int lanes) noexcept;
    void takeNewWowRates (int lanes, FloatLanes w, FloatLanes wowPhaseBefore) noexcept;

    template <int count>
    inline FloatLanes run (FloatLanes x, FloatLanes wowDepth) noexcept;
    inline FloatLanes runFor (FloatLanes x, FloatLanes wowDepth, int count) noexcept;

    // A run of samples through all four lanes, four values per sample (first lane first), with
    // the wow depths fixed for the run; the same samples as one process per sample. The output
    // may be the input.
    inline void runOver (const float* input, float* output, int numSamples, FloatLanes wowDepth) noexcept;

    struct Running;
    struct DepthTerms;

private:
    template <int count, typename State>
    inline FloatLanes step (State& s, const float* in, const DepthTerms& depth, const TransportKernel::LaneConstants& k,
                            const TransportConstants<FloatLanes>& c) noexcept;
};
