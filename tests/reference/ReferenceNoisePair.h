#pragma once

#include "dsp/LinearSmoother.h"
#include "dsp/NoiseGenerator.h"

// The noise pair as first written: two generators, each run on its own every sample, with a
// 5 ms crossfade between them, so a type change never clicks.
class ReferenceNoisePair
{
public:
    void prepare (double sampleRate, int seed);

    // Audio thread, once per block.
    void setType (int type) noexcept;
    void setAmount (float v) noexcept;

    // Audio thread, once per sample: the added noise and Dust's dropout, crossfaded.
    NoiseGenerator::Sample nextSample() noexcept;
    float processSample (float input) noexcept { return nextSample().on (input); }

    // Which generator is heard: 0 for the first, 1 for the second.
    int getActive() const noexcept { return active; }
    bool isCrossfading() const noexcept { return crossfadePending; }

private:
    NoiseGenerator& activeGenerator() noexcept { return active == 0 ? generatorA : generatorB; }
    NoiseGenerator& otherGenerator() noexcept { return active == 0 ? generatorB : generatorA; }

    NoiseGenerator generatorA;
    NoiseGenerator generatorB;
    int active = 0;
    LinearSmoother crossfade;
    bool crossfadePending = false;
};
