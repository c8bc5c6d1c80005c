#pragma once

#include "dsp/LaneHome.h"
#include "dsp/TransportStep.h"
#include "dsp/simd/Lanes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

class WowFlutterModulator;

namespace TransportKernel
{
struct LaneConstants;
}

// Every value of four transports that is 4 bytes a lane: 16 bytes a field, a lane's 4 of them at
// 4 * lane. Nothing else is here, so a lane moves between two sets as those bytes of every field.
struct TransportLaneValues
{
    FloatLanes wowPhase, wowIncrement, wowStep, flutterPhase, flutterIncrement, flutterStep; // wowStep: at the present wow rate
    FloatLanes wowSine, wowCosine, flutterSine, flutterCosine;
    FloatLanes wowSineRest, wowCosineRest, flutterSineRest, flutterCosineRest; // what the values above leave out
    FloatLanes wowTurnSine, wowTurnCosineLessOne, flutterTurnSine, flutterTurnCosineLessOne; // a sample's rotation
    FloatLanes randomWalk, randomWalkCoefficient, walkScale, wowRateMultiplier; // walkScale: sqrt (rate / 44100)
    FloatLanes flutterScale;                                                   // 0.35 flutterDepth
    FloatLanes nominalDelay, excursionScale, maximumDelay, longestDelay;        // samples; longest: maximum - 2
    FloatLanes spliceGain, spliceTarget, spliceAttack, spliceRelease, splicePitchDepth;
    FloatLanes pitchSetting, ampSetting, chanceAllowed; // splicePitch, spliceAmp (1 on, 0 off), a splice may start
    FloatLanes pitchShare, ampShare, shareStep;         // how far each switch has come in, 0 to 1, and a sample's move
    IntLanes spliceState, spliceWait, rateCounter, lastOfRateInterval; // state: 0 idle, 1 dipping, 2 recovering
    IntLanes linePosition, lineSize, latencyPad;
    alignas (16) float spliceDepth[4], splicePerSample[4], chanceRate[4]; // chanceRate: the rate splicePerSample is of
    alignas (16) float newChancePerSample[4], newChanceRate[4];           // a new splice rate's, for the lane's next sample
};

// The unsteady tape transport of four tape channels, one a lane: a 15 ms delay whose read point
// is moved by a slow one-sided wow with a wandering rate, a faster flutter mixed with a smoothed
// random walk, and occasional splices that dip the level and can jerk the pitch. The read is
// third-order Lagrange, as in the tape delay, so the top octave keeps its level wherever the read
// point sits. Everything is set in time, so the transport sounds the same at every rate (the
// per-sample figures are those of 44.1 kHz). The oscillators' sines are carried from sample to
// sample by rotation and set afresh from their phases whenever the wow rate changes (every
// 10 ms), so no error builds up.
// This is where a transport's state lives: a lone channel (WowFlutterModulator) runs the first
// lane alone. The arithmetic is TransportStep's; the steps of the random sequences stay per lane
// (every transport keeps its own sequence and draw order), and so do the delay lines' writes; each
// line's four samples are read as one vector. The per-sample step is in TransportLanesKernel.h.
struct TransportLanes : TransportLaneValues
{
    // Every lane as a new transport's before prepareLane.
    TransportLanes();
    // Gives each lane back to the modulator it holds.
    ~TransportLanes();

    // Derives every rate-dependent value of a lane and sizes its delay line (allocates). Phases,
    // settings, the random walk and the wow rate keep their values.
    void prepareLane (int lane, double rate, bool splicePitch, bool spliceAmp);

    // Clears a lane's delay line, any running splice, the random walk and the wow rate.
    void resetLane (int lane, bool splicePitch, bool spliceAmp) noexcept;

    // Restarts a lane's random source from a seed and redraws its start phases from it.
    void seedLane (int lane, juce::int64 seed) noexcept;

    // Puts a lane's phases on their grid and sets its oscillators' sines from them, and the wow's
    // rotation from its present rate. The step does this itself every 10 ms.
    void resyncLane (int lane) noexcept;

    // Whole samples added to a lane's delay (0 to longestLatencyPad). Allocates nothing.
    void padLane (int lane, int samples) noexcept;
    static constexpr int longestLatencyPad = 64;

    // The four modulators' lanes are here from now on (a modulator's state moves here the first
    // time), with their present settings. Call before a block's first process.
    void take (const std::array<WowFlutterModulator*, 4>& modulators) noexcept;

    // A lane takes the settings the owner wrote into the modulator: a new splice rate gives a new
    // chance, and with it a new wait, from the lane's next sample on.
    void takeSettings (int lane, const WowFlutterModulator& settings) noexcept;

    // One sample through the first `count` lanes; the others keep every value.
    FloatLanes process (FloatLanes x, FloatLanes wowDepth, int count) noexcept;

    // One lane's value of a field, and a new value for it.
    float valueOf (FloatLanes TransportLaneValues::*field, int lane) const noexcept;
    int valueOf (IntLanes TransportLaneValues::*field, int lane) const noexcept;
    void setValue (FloatLanes TransportLaneValues::*field, int lane, float value) noexcept;
    void setValue (IntLanes TransportLaneValues::*field, int lane, int value) noexcept;

    // Moves a lane's whole state, delay line included, into a lane of another set (no allocation).
    static void moveLane (TransportLanes& from, int fromLane, TransportLanes& to, int toLane) noexcept;

    // The rare parts of a step, for the lanes whose bit is set: a splice's wait drawn or over
    // (a splice then starts), and a new wow rate with the oscillators set afresh from their
    // phases (the wow phase taken on from where it was before the step's advance).
    void takeSpliceEvents (int lanes) noexcept;
    void takeNewWowRates (int lanes, FloatLanes w, FloatLanes wowPhaseBefore) noexcept;
    void takeNewChances (int lanes) noexcept;

    template <int count>
    inline FloatLanes run (FloatLanes x, FloatLanes wowDepth) noexcept;
    inline FloatLanes runFor (FloatLanes x, FloatLanes wowDepth, int count) noexcept;

    // A run of samples through all four lanes, four values per sample (first lane first), with
    // the wow depths fixed for the run; the same samples as one process per sample. The output
    // may be the input.
    inline void runOver (const float* input, float* output, int numSamples, FloatLanes wowDepth) noexcept;

    struct Running;
    struct DepthTerms;

    alignas (16) juce::int64 seeds[4]; // each lane's own random sequence (bits above 47 undefined: see RandomLanes)
    float* lines[4];                   // lineSize places, then a copy of the first three, so a read's four lie side by side
    double sampleRate[4];
    int newChances = 0; // the lanes with a new splice chance still to take
    std::array<std::vector<float>, 4> lineStore;
    std::array<LaneHome<TransportLanes>*, 4> holders {}; // the modulator each lane's state belongs to, if another's

private:
    template <int count, typename State>
    inline FloatLanes step (State& s, const float* in, const DepthTerms& depth, const TransportKernel::LaneConstants& k,
                            const TransportConstants<FloatLanes>& c) noexcept;

    JUCE_DECLARE_NON_COPYABLE (TransportLanes)
};
