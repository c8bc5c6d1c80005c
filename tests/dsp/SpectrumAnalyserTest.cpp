#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dsp/SpectrumAnalyser.h"

namespace
{
using Levels = std::array<float, SpectrumAnalyser::numBands>;

Levels levelsOf (const SpectrumAnalyser& analyser)
{
    Levels levels {};
    analyser.copyBandLevels (levels);
    return levels;
}

void feedSine (SpectrumAnalyser& analyser, double frequency, double sampleRate, int samples)
{
    for (int i = 0; i < samples; ++i)
        analyser.addSample (static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate)));
}

void feedSilence (SpectrumAnalyser& analyser, int samples)
{
    for (int i = 0; i < samples; ++i)
        analyser.addSample (0.0f);
}
} // namespace

TEST (SpectrumAnalyser, bandEdgesAt44100)
{
    SpectrumAnalyser analyser;
    analyser.prepare (44100.0);

    struct Case { int band; std::uint64_t lo, hi; };
    const Case cases[] = { { 0, 0, 1 }, { 1, 1, 2 }, { 2, 1, 2 }, { 3, 2, 3 }, { 4, 2, 3 },
                           { 5, 3, 5 }, { 13, 41, 55 }, { 23, 764, 1024 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (analyser.getBandLo (c.band), c.lo) << c.band;
        EXPECT_EQ (analyser.getBandHi (c.band), c.hi) << c.band;
    }
}

TEST (SpectrumAnalyser, bandEdgesAt96000AndInvariants)
{
    SpectrumAnalyser analyser;
    analyser.prepare (96000.0);

    for (int b = 0; b < 3; ++b)
    {
        EXPECT_EQ (analyser.getBandLo (b), 0u) << b;
        EXPECT_EQ (analyser.getBandHi (b), 1u) << b;
    }

    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        analyser.prepare (rate);
        for (int b = 0; b < SpectrumAnalyser::numBands; ++b)
        {
            EXPECT_LT (analyser.getBandLo (b), analyser.getBandHi (b)) << rate << " " << b;
            EXPECT_LE (analyser.getBandHi (b), 1024u) << rate << " " << b;
            if (b > 0)
            {
                EXPECT_GE (analyser.getBandLo (b), analyser.getBandLo (b - 1));
            }
        }
        // The top edge lands on the last bin or one short of it (float rounding of Nyquist).
        EXPECT_GE (analyser.getBandHi (SpectrumAnalyser::numBands - 1), 1023u) << rate;
    }
}

TEST (SpectrumAnalyser, fullScaleOneKilohertzPeaksInBand13)
{
    SpectrumAnalyser analyser;
    analyser.prepare (44100.0);
    feedSine (analyser, 1000.0, 44100.0, 2048 * 40);

    const auto levels = levelsOf (analyser);
    const auto peak = std::max_element (levels.begin(), levels.end()) - levels.begin();
    EXPECT_EQ (peak, 13);

    // A full-scale sine under a Hann window gives a bin of about 2048 / 4 = 512 (54 dB); the band
    // averages it with its neighbours, so its level lies well above the far bands' leakage.
    EXPECT_GT (levels[13], 30.0f);
    EXPECT_LT (levels[13], 60.0f);
    EXPECT_LT (levels[3], levels[13] - 40.0f);
    EXPECT_LT (levels[23], levels[13] - 40.0f);
}

TEST (SpectrumAnalyser, levelsMoveOncePerFrameAndSilenceDecaysByAFifth)
{
    SpectrumAnalyser analyser;
    analyser.prepare (44100.0);

    // Silence reads -160 dB; the published levels start at 0 and move 20 % per frame.
    feedSilence (analyser, 2047);
    EXPECT_EQ (levelsOf (analyser)[0], 0.0f);
    analyser.addSample (0.0f);
    EXPECT_NEAR (levelsOf (analyser)[0], -32.0f, 1.0e-3f);

    feedSilence (analyser, 2047);
    EXPECT_NEAR (levelsOf (analyser)[10], -32.0f, 1.0e-3f);
    analyser.addSample (0.0f);
    EXPECT_NEAR (levelsOf (analyser)[10], -57.6f, 1.0e-3f);
}

TEST (SpectrumAnalyser, aBlockOf4096RunsTwoFrames)
{
    SpectrumAnalyser analyser;
    analyser.prepare (48000.0);
    feedSilence (analyser, 4096);
    for (const float level : levelsOf (analyser))
        EXPECT_NEAR (level, -57.6f, 1.0e-3f);
}

TEST (SpectrumAnalyser, loudThenSilentFallsSteadily)
{
    SpectrumAnalyser analyser;
    analyser.prepare (44100.0);
    feedSine (analyser, 1000.0, 44100.0, 2048 * 40);
    const float loud = levelsOf (analyser)[13];

    float expected = loud;
    for (int frame = 0; frame < 5; ++frame)
    {
        feedSilence (analyser, 2048);
        expected = expected * 0.8f - 160.0f * 0.2f;
        EXPECT_NEAR (levelsOf (analyser)[13], expected, 1.0e-2f) << frame;
    }
}

TEST (SpectrumAnalyser, beforePrepareEveryBandReadsSilence)
{
    SpectrumAnalyser analyser;
    feedSine (analyser, 1000.0, 44100.0, 2048);
    for (const float level : levelsOf (analyser))
        EXPECT_NEAR (level, -32.0f, 1.0e-3f);
}
