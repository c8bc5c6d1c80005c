#pragma once

#include "dsp/LinearSmoother.h"
#include "dsp/NoiseGenerator.h"

#include <cmath>

// Two noise generators with a 5 ms crossfade between them, so a type change never clicks.
// Only the heard generator runs, except while a fade needs both: the one fading in starts from
// wherever its filters and phases last stood, which the fade from silence covers.
class NoisePair
{
public:
    void prepare (double sampleRate, int seed);

    // Audio thread, once per block.
    void setType (int type) noexcept;

    // The type at once, without a fade (nothing has been heard yet): both generators take it.
    void setTypeAtOnce (int type) noexcept;
    void setAmount (float v) noexcept;

    // Audio thread, once per sample: the crossfaded noise in its two parts (added sound and
    // Dust's dropout of the signal, NoiseGenerator::Sample), so each channel can take it on
    // its own signal.
    NoiseGenerator::Sample nextSample() noexcept;

    // The next numSamples samples at once: the same as as many nextSample calls, the fades
    // on the same samples.
    void render (float* added, float* dropout, int numSamples) noexcept;

    // One noise sample for one signal sample: nextSample().on (input).
    float processSample (float input) noexcept { return nextSample().on (input); }

    // Clears both generators' filter histories.
    void clearFilters() noexcept;

    // Whether the generators' AVX build may run (see SimdPath).
    void allowAvx (bool allowed) noexcept
    {
        generatorA.allowAvx (allowed);
        generatorB.allowAvx (allowed);
    }

    // Which generator is heard: 0 for the first, 1 for the second.
    int getActive() const noexcept { return active; }
    bool isCrossfading() const noexcept { return crossfadePending; }

private:
    // The fade's part of a run: both generators a run at a time, mixed by the fade, up to the
    // sample where it arrives. Returns the samples it made.
    int renderFade (float* added, float* dropout, int numSamples) noexcept;

    NoiseGenerator& activeGenerator() noexcept { return active == 0 ? generatorA : generatorB; }
    NoiseGenerator& otherGenerator() noexcept { return active == 0 ? generatorB : generatorA; }

    NoiseGenerator generatorA;
    NoiseGenerator generatorB;
    int active = 0;
    LinearSmoother crossfade;
    bool crossfadePending = false;
};

inline NoiseGenerator::Sample NoisePair::nextSample() noexcept
{
    NoiseGenerator::Sample sample;
    render (&sample.added, &sample.dropout, 1);
    return sample;
}

inline void NoisePair::render (float* added, float* dropout, int numSamples) noexcept
{
    const int faded = crossfadePending ? renderFade (added, dropout, numSamples) : 0;

    // No fade: the heard generator alone, at its full share.
    if (faded < numSamples)
        activeGenerator().render (added + faded, dropout + faded, numSamples - faded);
}
