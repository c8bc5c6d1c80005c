#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/InlineRandom.h"
#include "dsp/TransportStep.h"

#include <vector>

// The unsteady tape transport at the end of every tape channel: a 15 ms delay whose read point
// is moved by a slow one-sided wow with a wandering rate, a faster flutter mixed with a smoothed
// random walk, and occasional splices that dip the level and can jerk the pitch. The read is
// third-order Lagrange, as in the tape delay, so the top octave keeps its level wherever the
// read point sits. Everything is set in time, so the transport sounds the same at every rate
// (the per-sample figures are those of 44.1 kHz).
// The oscillators' sines are carried from sample to sample by rotation and set afresh from their
// phases whenever the wow rate changes (every 10 ms), so no error builds up.
// The owner writes the depths and splice settings directly between samples. This is the one-lane
// form of the step TransportLanes runs for four channels at once (see TransportStep).
class WowFlutterModulator
{
public:
    WowFlutterModulator();

    // Derives every rate-dependent value and sizes the delay line. Phases, settings, the random
    // walk and the wow rate keep their values.
    void prepare (double newSampleRate);

    // Clears the delay line, any running splice, the random walk and the wow rate.
    void reset();

    float processSample (float x);

    // One step of the smoothed random walk.
    float nextRandomWalk();

    // Whole samples added to the transport's delay (0 to longestLatencyPad), so the tape's
    // whole latency can be the same whatever else in the channel delays it. Allocates nothing.
    void setLatencyPad (int samples) noexcept;
    static constexpr int longestLatencyPad = 64;

    // Restarts the random source from a seed and redraws the start phases from it, so two
    // modulators given the same seed move alike (tests compare chains sample by sample).
    void seedRandom (juce::int64 seed);

    // Puts the phases on their grid and sets the oscillators' sines from them, and the wow's
    // rotation from its present rate. The step does this itself every 10 ms.
    void resyncOscillators() noexcept;

    double sampleRate = 44100.0;
    float wowDepth = 0.05f;     // 0..0.2
    float flutterDepth = 0.05f; // 0..0.2
    float spliceRate = 1.0f;    // average splices per second
    float spliceDepth = 1.0f;   // 0..1
    bool splicePitch = true;
    bool spliceAmp = true;
    // How far each switch has come in, 0 to 1: a switch glides over 50 ms, so it never clicks.
    float pitchShare = 1.0f, ampShare = 1.0f;
    float shareStep = 1.0f; // a sample's move of a share
    float wowPhase = 0.0f;
    float wowIncrement = 0.0f;
    float flutterPhase = 0.0f;
    float flutterIncrement = 0.0f;
    float randomWalk = 0.0f;
    float randomWalkCoefficient = 0.0f;
    float wowRateMultiplier = 1.0f;
    int rateCounter = 0;
    float wowSine = 0.0f, wowCosine = 1.0f;         // of wowPhase
    float flutterSine = 0.0f, flutterCosine = 1.0f; // of flutterPhase
    float wowSineRest = 0.0f, wowCosineRest = 0.0f; // what the floats above leave out
    float flutterSineRest = 0.0f, flutterCosineRest = 0.0f;
    float wowTurnSine = 0.0f, wowTurnCosineLessOne = 0.0f;         // a sample's rotation at the present wow rate
    float flutterTurnSine = 0.0f, flutterTurnCosineLessOne = 0.0f; // and of the flutter
    float flutterStep = 0.0f; // flutterIncrement on the phases' grid
    float walkScale = 1.0f;  // keeps the walk's level the same at every rate: sqrt (rate / 44100)
    int wowRateInterval = 441; // the wow rate is redrawn every 10 ms
    // The line's capacity. The samples themselves run through `line` below, read with the same
    // Lagrange interpolation, but inline.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> delayLine;
    // lineSize places, then a copy of the first three, so the four samples of a read always lie
    // side by side.
    std::vector<float> line;
    int lineSize = 1;
    int linePosition = 0; // where the next sample goes; a delay of d reads d samples behind it
    float nominalDelay = 0.0f; // samples: 15 ms, to the nearest whole sample, and the pad
    int latencyPad = 0;        // samples
    float maximumDelay = 0.0f; // samples
    float excursionScale = 0.0f; // samples of delay for a full excursion: 60 % of 15 ms
    float splicePitchDepth = 0.0f; // samples a full splice takes off the delay: 500 at 44.1 kHz
    InlineRandom random;
    float spliceGain = 1.0f;
    int spliceState = 0; // 0 idle, 1 dipping, 2 recovering
    float spliceTarget = 0.0f;
    float spliceAttack = 0.0f;
    float spliceRelease = 0.0f;
    float chanceRate = -1.0f;     // the splice rate splicePerSample was derived from
    float splicePerSample = 0.0f; // spliceRate / sampleRate
    int spliceWait = -1;          // idle samples before the next splice starts; -1 until drawn

    // The least a recovering splice's level rises in a sample: two float steps below 1.
    static constexpr float spliceCreep = TransportStep<float>::creepStep;
};
