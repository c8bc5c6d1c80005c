#pragma once

// The transport modulator as first written, kept to check the fast one against.

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

// The unsteady tape transport at the end of every tape channel: a 15 ms delay whose read point
// is moved by a slow one-sided wow with a wandering rate, a faster flutter mixed with a smoothed
// random walk, and occasional splices that dip the level and can jerk the pitch. Read with
// third-order Lagrange interpolation; every constant is set in time (44.1 kHz's figures).
// The owner writes the depths and splice settings directly between samples.
class ReferenceModulator
{
public:
    ReferenceModulator();

    // Derives every rate-dependent value and sizes the delay line. Phases, settings, the random
    // walk and the wow rate keep their values.
    void prepare (double newSampleRate);

    // Clears the delay line, any running splice, the random walk and the wow rate.
    void reset();

    float processSample (float x);

    // One step of the smoothed random walk.
    float nextRandomWalk();

    // Restarts the random source from a seed and redraws the start phases from it, so two
    // modulators given the same seed move alike (tests compare chains sample by sample).
    void seedRandom (juce::int64 seed);

    double sampleRate = 44100.0;
    float wowDepth = 0.05f;     // 0..0.2
    float flutterDepth = 0.05f; // 0..0.2
    float spliceRate = 1.0f;    // average splices per second
    float spliceDepth = 1.0f;   // 0..1
    bool splicePitch = true;
    bool spliceAmp = true;
    float wowPhase = 0.0f;
    float wowIncrement = 0.0f;
    float flutterPhase = 0.0f;
    float flutterIncrement = 0.0f;
    float randomWalk = 0.0f;
    float randomWalkCoefficient = 0.0f;
    float wowRateMultiplier = 1.0f;
    int rateCounter = 0;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> delayLine;
    float nominalDelay = 0.0f; // samples, 15 ms to the nearest sample
    float maximumDelay = 0.0f; // samples
    juce::Random random;
    float spliceGain = 1.0f;
    int spliceState = 0; // 0 idle, 1 dipping, 2 recovering
    float spliceTarget = 0.0f;
    float spliceAttack = 0.0f;
    float spliceRelease = 0.0f;
    int wowRateInterval = 441; // samples in 10 ms
};
