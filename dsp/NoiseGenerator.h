#pragma once

#include <array>

#include <juce_core/juce_core.h>

#include "dsp/qvsp_filter_pinken.h"
#include "dsp/qvsp_filter_rbj_high_pass.h"
#include "dsp/qvsp_filter_rbj_high_shelf.h"
#include "dsp/qvsp_filter_rbj_low_pass.h"
#include "dsp/qvsp_noise_white_fast.h"
#include "dsp/InlineRandom.h"

// One of the nine sounds of a worn machine and its room, in the order of the noise-type choice:
// Hiss, Crackle, Dust, Fan Rumble, 60Hz Hum, 50Hz Hum, White, Pink, Card Reader. Every type but
// Dust is scaled by the cube of the amount; Dust is a dropout of the signal itself.
class NoiseGenerator
{
public:
    enum Type
    {
        typeHiss = 0,
        typeCrackle,
        typeDust,
        typeFanRumble,
        typeHum60,
        typeHum50,
        typeWhite,
        typePink,
        typeCardReader,
        numTypes
    };

    // Seeds the generator's own random source and sets the filters for the rate.
    // Type and amount keep their values.
    void prepare (double newSampleRate, int seed);

    // One noise sample in two parts: `added` is sound laid over the signal, `dropout` scales the
    // signal itself (Dust's gain less one; 0 for every other type). A signal x becomes
    // x + added + dropout * x, so each channel drops out of its own sound.
    struct Sample
    {
        float added = 0.0f;
        float dropout = 0.0f;

        float on (float x) const noexcept { return added + dropout * x; }
    };
    Sample nextSample() noexcept;

    // One noise sample for the given signal sample: nextSample().on (input).
    float processSample (float input) noexcept { return nextSample().on (input); }

    // Clears every filter's history and the click in flight (not the phases or the seed), for
    // a generator whose state stopped being finite.
    void clearFilters() noexcept;

    void setType (int newType) noexcept { type = newType; }
    int getType() const noexcept { return type; }
    void setAmount (float newAmount) noexcept { amount = newAmount; }

private:
    // The pair runs two hissing generators' filters side by side.
    friend class NoisePair;

    float nextClick (float chance, float spread, float floor) noexcept;
    float humSum (float fundamental, const std::array<float, 5>& gains) noexcept;
    float nextDust() noexcept;

    int type = typeHiss;
    float amount = 0.0f;
    double sampleRate = 44100.0;
    float inverseSampleRate = 1.0f / 44100.0f;
    // Per-sample constants that hold for 44.1 kHz, carried over to the present rate so that the
    // clicks and dropouts sound the same in time at every rate.
    float perSampleOf44k = 1.0f;   // 44100 / rate: scales chances per sample
    float clickDecay = 0.6f;       // a click falls to 0.6 of itself every 1/44100 s
    float dustFall = 0.85f;        // a dropout falls by 0.85 every 1/44100 s
    float dustRise = 0.05f;        // and comes back by 0.05 of the gap every 1/44100 s
    qvsp_noise_white_fast white;
    qvsp_filter_pinken pink;
    qvsp_filter_rbj_high_pass hissHighPass;
    qvsp_filter_rbj_high_shelf hissShelf;
    qvsp_filter_rbj_low_pass rumbleLowPass;
    qvsp_filter_rbj_low_pass readerLowPass;
    float rumblePhase = 0.0f;
    float impulse = 0.0f;
    int dustCountdown = 0;
    float dustGain = 1.0f;
    std::array<float, 5> harmonicPhases {};
    InlineRandom random;
};
