#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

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

    // Before any frame every band reads silence and no frame is counted.
    Levels levels {};
    EXPECT_EQ (analyser.copyBandLevels (levels), 0u);
    for (const float level : levels)
        EXPECT_EQ (level, -160.0f);

    // The first frame is taken whole: no blend from a made-up start.
    feedSine (analyser, 1000.0, 44100.0, 2047);
    EXPECT_EQ (levelsOf (analyser)[13], -160.0f);
    analyser.addSample (0.0f);
    const float first = levelsOf (analyser)[13];
    EXPECT_GT (first, 30.0f);

    // Later frames move the levels a fifth of the way, once per frame: silence reads -160 dB.
    feedSilence (analyser, 2047);
    EXPECT_EQ (levelsOf (analyser)[13], first);
    analyser.addSample (0.0f);
    EXPECT_NEAR (levelsOf (analyser)[13], first * 0.8f - 32.0f, 1.0e-3f);
    EXPECT_EQ (analyser.copyBandLevels (levels), 2u);
}

TEST (SpectrumAnalyser, aBlockOf4096RunsTwoFrames)
{
    SpectrumAnalyser analyser;
    analyser.prepare (48000.0);
    std::vector<float> block (4096, 0.0f);
    for (size_t i = 0; i < 2048; ++i)
        block[i] = static_cast<float> (std::sin (0.13 * static_cast<double> (i)));
    analyser.addSamples (block.data(), 4096);
    Levels levels {};
    EXPECT_EQ (analyser.copyBandLevels (levels), 2u);
    // Loud first frame, then one silent frame: a fifth of the way down to -160 dB.
    SpectrumAnalyser firstOnly;
    firstOnly.prepare (48000.0);
    firstOnly.addSamples (block.data(), 2048);
    const auto loud = levelsOf (firstOnly);
    for (size_t b = 0; b < levels.size(); ++b)
        EXPECT_NEAR (levels[b], loud[b] * 0.8f - 32.0f, 1.0e-3f) << b;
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
    Levels levels {};
    EXPECT_EQ (analyser.copyBandLevels (levels), 1u);
    for (const float level : levels)
        EXPECT_NEAR (level, -160.0f, 1.0e-3f);
}

TEST (SpectrumAnalyser, levelsMatchThoseFromJucesTransform)
{
    // Reference levels from juce::dsp::FFT with the band arithmetic done here: Hann window, mean
    // magnitude per band, +3 dB per octave weight clamped to 0.3 .. 3, 20 log10 (w m + 1e-8),
    // the first frame taken whole, later ones blended 80/20.
    constexpr double rate = 44100.0;
    constexpr int frames = 6;
    SpectrumAnalyser analyser;
    analyser.prepare (rate);

    juce::dsp::FFT reference (11);
    std::array<double, SpectrumAnalyser::numBands> expected {};
    std::uint32_t noiseState = 0x2545f491u;

    for (int frame = 0; frame < frames; ++frame)
    {
        std::array<float, 4096> data {};
        for (int i = 0; i < 2048; ++i)
        {
            noiseState = noiseState * 1664525u + 1013904223u;
            const float noise = static_cast<float> (noiseState >> 8) / 16777216.0f - 0.5f;
            const auto n = frame * 2048 + i;
            const float x = 0.1f * noise + 0.7f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 3150.0 * n / rate));
            analyser.addSample (x);
            data[static_cast<size_t> (i)] = x * (0.5f * (1.0f - std::cos (static_cast<float> (i) * 6.2831855f * 0.00048828125f)));
        }
        reference.performRealOnlyForwardTransform (data.data(), false);

        for (int b = 0; b < SpectrumAnalyser::numBands; ++b)
        {
            const auto lo = analyser.getBandLo (b), hi = analyser.getBandHi (b);
            double sum = 0.0;
            for (auto k = lo; k < hi; ++k)
                sum += std::hypot (static_cast<double> (data[2 * k]), static_cast<double> (data[2 * k + 1]));
            const double mean = sum / static_cast<double> (hi - lo);
            const double centre = static_cast<double> (lo + hi) * 0.5 * rate / 2048.0;
            const double weight = std::clamp (std::sqrt (centre / 1000.0), 0.3, 3.0);
            const double level = 20.0 * std::log10 (weight * mean + 1.0e-8);
            auto& e = expected[static_cast<size_t> (b)];
            e = frame == 0 ? level : e * 0.8 + level * 0.2;
        }

        const auto levels = levelsOf (analyser);
        for (int b = 0; b < SpectrumAnalyser::numBands; ++b)
            EXPECT_NEAR (levels[static_cast<size_t> (b)], expected[static_cast<size_t> (b)], 1.0e-3) << "frame " << frame << " band " << b;
    }
}

TEST (SpectrumAnalyser, blocksOfAnyLengthGiveWhatSampleBySampleGives)
{
    // A chirp, so every frame holds something else; blocks that end on, just before and just
    // after a frame's end, and one longer than two frames.
    std::vector<float> input (4 * SpectrumAnalyser::fftSize + 777);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float> (0.5 * std::sin (1.0e-5 * (double) (i * i)));

    SpectrumAnalyser oneByOne, inBlocks;
    oneByOne.prepare (48000.0);
    inBlocks.prepare (48000.0);
    const int blocks[] = { 1, 2047, 1, 1, 2046, 5000, 512 };
    size_t at = 0;
    for (size_t b = 0; at < input.size(); ++b)
    {
        const int n = std::min (blocks[b % std::size (blocks)], static_cast<int> (input.size() - at));
        for (int i = 0; i < n; ++i)
            oneByOne.addSample (input[at + (size_t) i]);
        inBlocks.addSamples (input.data() + at, n);
        at += static_cast<size_t> (n);
        EXPECT_EQ (levelsOf (oneByOne), levelsOf (inBlocks)) << "after " << at << " samples";
    }
    EXPECT_NE (levelsOf (inBlocks), Levels {});
}
