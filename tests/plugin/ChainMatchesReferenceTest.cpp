// The processor against the straightforward block loop of tests/reference, on the same input,
// settings and random seeds, for 10 s of audio at 48 kHz. Where the chain is well behaved (the
// parameter defaults, the start-up preset, gentle sweeps) every sample must stay within 1e-4 of
// full scale (-80 dB). At the extremes (full drive, full feedback), where the hysteresis turns a
// last-bit difference into another trajectory, the sound must match instead: every third-octave
// band within 0.5 dB and the overall level within 0.2 dB.
#include <gtest/gtest.h>

#include "dsp/RealFft.h"
#include "dsp/SimdPath.h"

#include "common/ProcessorDriving.h"
#include "common/TempHome.h"
#include "plugin/VellomarAudioProcessor.h"
#include "reference/ReferenceChain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace chainMatchesReferenceTest
{
using namespace ProcessorDriving;

constexpr std::uint32_t seed = 20261215u;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer passes look for memory and thread faults, which 2 s find as well as 10 s.
constexpr int totalSamples = 96000;
#else
constexpr int totalSamples = 480000; // 10 s
#endif
constexpr double pi = 3.141592653589793;

struct Scenario
{
    const char* name;
    int factor;
    bool startUpPreset;            // the preset the processor applies when built; else every default
    std::vector<Setting> settings; // on top
    bool sweeps = false;           // drive, tone, mix, wow, width, time and noise swept, PostDelay flipped, bypass
    bool plainSse2 = false;        // the kernels' plain SSE2 build even where AVX is available
};

void PrintTo (const Scenario& s, std::ostream* os) { *os << s.name; }

// Parameter changes block by block over the run, x from 0 to 1.
void sweep (VellomarAudioProcessor& p, int start)
{
    const float x = (float) start / (float) totalSamples;
    setRaw (p, "Drive", 60.0f * x);
    setRaw (p, "Tone", -100.0f + 200.0f * x);
    setRaw (p, "Mix", 100.0f * (1.0f - 0.6f * x));
    setRaw (p, "Wow", 100.0f * x);
    setRaw (p, "Width", 100.0f * x);
    setRaw (p, "NoiseAmount", 60.0f * x);
    p.getParameterState().getParameter ("Time")->setValueNotifyingHost (0.05f + 0.3f * x);
    auto at = [start] (double share) { const int s = (int) (share * totalSamples); return start >= s && start < s + blockSize; };
    if (at (0.5))
        setRaw (p, "NoiseType", 2.0f);
    // PostDelay flips and flips back: the feedback tapes rest and resume.
    if (at (0.3) || at (0.6))
        setRaw (p, "PostDelay", p.getParameterState().getRawParameterValue ("PostDelay")->load() > 0.5f ? 0.0f : 1.0f);
    if (at (0.8))
        setRaw (p, "Bypass", 1.0f);
    if (at (0.9))
        setRaw (p, "Bypass", 0.0f);
}

// Two sines and a little noise, in bursts of 1.5 s with 0.5 s of silence between them, so the
// gate closes and the echoes and the noise are heard alone.
void fillInput (juce::AudioBuffer<float>& buffer, int start, juce::Random& random, float level)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const int n = start + i;
        const double t = n / sampleRate;
        const bool sounding = std::fmod (t, 2.0) < 1.5;
        const float music = (float) (0.6 * std::sin (2.0 * pi * 220.0 * t) + 0.3 * std::sin (2.0 * pi * 1375.0 * t));
        const float l = sounding ? level * (music + 0.1f * (random.nextFloat() - 0.5f)) : 0.0f;
        const float r = sounding ? level * (0.8f * music + 0.1f * (random.nextFloat() - 0.5f)) : 0.0f;
        buffer.setSample (0, i, l);
        buffer.setSample (1, i, r);
    }
}

struct Renders
{
    std::vector<float> mine[2], reference[2];
};

// Runs the processor and the reference side by side over the whole run.
Renders render (const Scenario& scenario, float inputLevel)
{
    VellomarAudioProcessor processor;
    processor.allowAvx (! scenario.plainSse2);
    if (! scenario.startUpPreset)
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    for (const auto& s : scenario.settings)
        setRaw (processor, s.id, s.value);

    processor.setRandomSeeds (seed);
    ReferenceChain reference (seed);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.setOversamplingFactor (scenario.factor);
    reference.prepare (processor, sampleRate, blockSize, scenario.factor);

    Renders out;
    for (int ch = 0; ch < 2; ++ch)
    {
        out.mine[ch].reserve ((size_t) totalSamples);
        out.reference[ch].reserve ((size_t) totalSamples);
    }

    juce::Random random (99);
    juce::AudioBuffer<float> mine (2, blockSize), theirs (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < totalSamples; start += blockSize)
    {
        if (scenario.sweeps)
            sweep (processor, start);
        fillInput (mine, start, random, inputLevel);
        theirs.makeCopyOf (mine);
        processor.processBlock (mine, midi);
        reference.processBlock (processor, theirs);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                out.mine[ch].push_back (mine.getSample (ch, i));
                out.reference[ch].push_back (theirs.getSample (ch, i));
            }
    }
    return out;
}

double meanSquare (const std::vector<float>& x)
{
    double sum = 0.0;
    for (const float v : x)
        sum += (double) v * v;
    return sum / (double) x.size();
}

double decibels (double power) { return 10.0 * std::log10 (power + 1.0e-30); }

// The power in each third-octave band from 25 Hz to 20 kHz: Hann-windowed spectra of 16384
// samples (2.9 Hz apart), overlapping by half, summed over the run.
std::vector<double> thirdOctaveBands (const std::vector<float>& x)
{
    constexpr int order = 14;
    constexpr int size = 1 << order;
    const RealFft fft (order);
    std::vector<double> power ((size_t) size / 2 + 1, 0.0);
    std::vector<float> data ((size_t) size * 2);
    for (size_t start = 0; start + size <= x.size(); start += size / 2)
    {
        for (int i = 0; i < size; ++i)
            data[(size_t) i] = x[start + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / size));
        fft.performRealOnlyForwardTransform (data.data(), true);
        for (int k = 0; k <= size / 2; ++k)
            power[(size_t) k] += (double) data[(size_t) (2 * k)] * data[(size_t) (2 * k)] + (double) data[(size_t) (2 * k + 1)] * data[(size_t) (2 * k + 1)];
    }

    std::vector<double> bands;
    for (int k = 14; k <= 43; ++k)
    {
        const double centre = std::pow (10.0, k / 10.0);
        const int low = (int) std::ceil (centre * std::pow (10.0, -0.05) * size / sampleRate);
        const int high = (int) std::floor (centre * std::pow (10.0, 0.05) * size / sampleRate);
        double sum = 0.0;
        for (int bin = low; bin <= high && bin <= size / 2; ++bin)
            sum += power[(size_t) bin];
        bands.push_back (sum);
    }
    return bands;
}

//==============================================================================
class ChainMatchesReferenceSampleBySample : public ::testing::TestWithParam<Scenario>
{
protected:
    TempHome home;
};

TEST_P (ChainMatchesReferenceSampleBySample, everySampleWithinMinus80Decibels)
{
    const auto renders = render (GetParam(), 0.5f);
    float worst = 0.0f;
    int worstAt = -1, worstChannel = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < totalSamples; ++i)
        {
            const float a = renders.mine[ch][(size_t) i], b = renders.reference[ch][(size_t) i];
            ASSERT_TRUE (std::isfinite (a)) << "channel " << ch << ", sample " << i;
            if (const float d = std::abs (a - b); d > worst)
            {
                worst = d;
                worstAt = i;
                worstChannel = ch;
            }
        }

    char text[32];
    std::snprintf (text, sizeof (text), "%.3g", (double) worst);
    RecordProperty ("largestDifference", text);
    EXPECT_LE (worst, 1.0e-4f) << "largest difference in channel " << worstChannel << " at sample " << worstAt;
    // The comparison means something only if the chain made sound.
    EXPECT_GT (meanSquare (renders.reference[0]), 1.0e-3);
}

INSTANTIATE_TEST_SUITE_P (
    Settings, ChainMatchesReferenceSampleBySample,
    ::testing::Values (Scenario { "defaults1x", 1, false, {} },
                       Scenario { "defaults2x", 2, false, {} },
                       Scenario { "defaults4xSse2", 4, false, {}, false, true },
                       Scenario { "startUpPreset1x", 1, true, {} },
                       Scenario { "startUpPreset2xSse2", 2, true, {}, false, true },
                       Scenario { "startUpPreset4x", 4, true, {} },
                       Scenario { "sweeps2x", 2, false, {}, true }),
    [] (const ::testing::TestParamInfo<Scenario>& p) { return std::string (p.param.name); });

//==============================================================================
class ChainMatchesReferenceInSound : public ::testing::TestWithParam<Scenario>
{
protected:
    TempHome home;
};

TEST_P (ChainMatchesReferenceInSound, bandLevelsWithinHalfADecibel)
{
    const auto renders = render (GetParam(), 1.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& mine = renders.mine[ch];
        const auto& reference = renders.reference[ch];
        for (const float v : mine)
            ASSERT_TRUE (std::isfinite (v)) << "channel " << ch;

        const double overall = decibels (meanSquare (mine)) - decibels (meanSquare (reference));
        EXPECT_LE (std::abs (overall), 0.2) << "channel " << ch << ": overall level off by " << overall << " dB";
        EXPECT_GT (meanSquare (reference), 1.0e-3) << "channel " << ch;

        // Bands more than 60 dB below the loudest carry too little to compare.
        const auto bandsMine = thirdOctaveBands (mine);
        const auto bandsReference = thirdOctaveBands (reference);
        const double loudest = decibels (*std::max_element (bandsReference.begin(), bandsReference.end()));
        int compared = 0;
        double worst = 0.0;
        for (size_t b = 0; b < bandsReference.size(); ++b)
        {
            const double level = decibels (bandsReference[b]);
            if (level < loudest - 60.0)
                continue;
            ++compared;
            const double off = decibels (bandsMine[b]) - level;
            worst = std::max (worst, std::abs (off));
            EXPECT_LE (std::abs (off), 0.5) << "channel " << ch << ", band at " << std::pow (10.0, (14 + (int) b) / 10.0)
                                            << " Hz (" << level - loudest << " dB below the loudest): off by " << off << " dB";
        }
        EXPECT_GE (compared, 15) << "channel " << ch;

        char text[64];
        std::snprintf (text, sizeof (text), "overall %.3g dB, worst band %.3g dB", overall, worst);
        RecordProperty (ch == 0 ? "left" : "right", text);
    }
}

// Full drive and full feedback with each noise type, loud; 1x and 2x take turns (4x below).
std::vector<Scenario> extremes()
{
    static const char* const names[] = { "extremeHiss1x", "extremeCrackle2x", "extremeDust1x", "extremeFanRumble2x", "extremeHum60Hz1x",
                                         "extremeHum50Hz2x", "extremeWhite1x", "extremePink2x", "extremeCardReader1x" };
    std::vector<Scenario> scenarios;
    for (int type = 0; type < 9; ++type)
        scenarios.push_back ({ names[type], 1 + type % 2, false,
                               { { "Drive", 100.0f }, { "Feedback", 100.0f }, { "NoiseType", (float) type }, { "NoiseAmount", 60.0f } } });

    // The routing after the delay, and the start-up preset in the plain SSE2 build, at the extremes as well.
    scenarios.push_back ({ "extremePostDelayWide2x", 2, false, { { "Drive", 100.0f }, { "Feedback", 100.0f }, { "PostDelay", 1.0f }, { "Width", 100.0f } } });
    scenarios.push_back ({ "extremeStartUpPreset4xSse2", 4, true, { { "Drive", 100.0f }, { "Feedback", 100.0f } }, false, true });
    return scenarios;
}

INSTANTIATE_TEST_SUITE_P (Extremes, ChainMatchesReferenceInSound, ::testing::ValuesIn (extremes()),
                          [] (const ::testing::TestParamInfo<Scenario>& p) { return std::string (p.param.name); });

} // namespace chainMatchesReferenceTest
