#pragma once

#include "dsp/BiquadLanes.h"
#include "dsp/LinearSmoother.h"
#include "dsp/NoiseGenerator.h"

#include <cmath>

// Two noise generators with a 5 ms crossfade between them, so a type change never clicks.
// Both always run, so the one fading in already has its filters and phases moving.
class NoisePair
{
public:
    void prepare (double sampleRate, int seed);

    // Audio thread, once per block.
    void setType (int type) noexcept;
    void setAmount (float v) noexcept;

    // Audio thread, once per sample: the crossfaded noise in its two parts (added sound and
    // Dust's dropout of the signal, NoiseGenerator::Sample), so each channel can take it on
    // its own signal.
    NoiseGenerator::Sample nextSample() noexcept;

    // One noise sample for one signal sample: nextSample().on (input).
    float processSample (float input) noexcept { return nextSample().on (input); }

    // Clears both generators' filter histories, wherever they now live.
    void clearFilters() noexcept;

    // Which generator is heard: 0 for the first, 1 for the second.
    int getActive() const noexcept { return active; }
    bool isCrossfading() const noexcept { return crossfadePending; }

private:
    // While both generators hiss (the default, and the commonest sound), their filter chains run
    // in lanes; the filters' state lives here meanwhile and goes back when that ends.
    void followHissPair() noexcept;
    void setTypeOfGenerators (int type) noexcept;
    float hissPair (float& second) noexcept;
    std::array<qvsp_filter_rbj*, 4> highPasses() noexcept { return { &generatorA.hissHighPass, &generatorB.hissHighPass, nullptr, nullptr }; }
    std::array<qvsp_filter_rbj*, 4> shelves() noexcept { return { &generatorA.hissShelf, &generatorB.hissShelf, nullptr, nullptr }; }

    NoiseGenerator& activeGenerator() noexcept { return active == 0 ? generatorA : generatorB; }
    NoiseGenerator& otherGenerator() noexcept { return active == 0 ? generatorB : generatorA; }

    NoiseGenerator generatorA;
    NoiseGenerator generatorB;
    int active = 0;
    LinearSmoother crossfade;
    bool crossfadePending = false;
    bool hissLanes = false;
    BiquadLanes hissHighPass {}, hissShelf {};
};

// Inline: they run for every sample.
inline NoiseGenerator::Sample NoisePair::nextSample() noexcept
{
    NoiseGenerator::Sample a, b;
    if (hissLanes)
    {
        a.added = hissPair (b.added);
    }
    else
    {
        a = generatorA.nextSample();
        b = generatorB.nextSample();
    }

    const float x = crossfade.next();
    const int heard = active;

    if (crossfadePending && std::abs (crossfade.current - 1.0f) < 1.0e-4f)
    {
        // The fade has arrived: the other generator is now the heard one.
        active = 1 - heard;
        crossfade.current = 0.0f;
        crossfade.target = 0.0f;
        crossfade.countdown = 1;
        crossfadePending = false;
    }

    const float shareA = heard == 0 ? 1.0f - x : x;
    const float shareB = heard == 0 ? x : 1.0f - x;
    return { shareA * a.added + shareB * b.added, shareA * a.dropout + shareB * b.dropout };
}

inline float NoisePair::hissPair (float& second) noexcept
{
    // What each generator's processSample gives for Hiss, both at once.
    const float whiteA = generatorA.white.nextSample();
    const float whiteB = generatorB.white.nextSample();
    alignas (16) float c[4];
    hissShelf.process (hissHighPass.process (FloatLanes::of (whiteA, whiteB, 0.0f, 0.0f))).store (c);

    const float amountA = generatorA.amount, amountB = generatorB.amount;
    second = c[1] * amountB * amountB * amountB;
    return c[0] * amountA * amountA * amountA;
}
