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

    // One noise sample; input is the present signal sample, which only Dust uses.
    float processSample (float input) noexcept;

    void setType (int newType) noexcept { type = newType; }
    int getType() const noexcept { return type; }
    void setAmount (float newAmount) noexcept { amount = newAmount; }

private:
    // The pair runs two hissing generators' filters side by side.
    friend class NoisePair;

    float nextClick (float chance, float spread, float floor) noexcept;
    float humSum (float fundamental, const std::array<float, 5>& gains) noexcept;
    float nextDust (float input) noexcept;

    int type = typeHiss;
    float amount = 0.0f;
    double sampleRate = 44100.0;
    float inverseSampleRate = 1.0f / 44100.0f;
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
