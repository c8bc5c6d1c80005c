// The processor's tape chain against the chain as first written (tests/reference), sample by
// sample, on the same input, settings and random seeds. Skipped work must change nothing; the
// faster formulas may move a sample by at most 1e-5 of full scale, far below anything audible
// (-100 dB) and below the 24-bit step of a loud signal's neighbourhood.
#include <gtest/gtest.h>

#include "dsp/SimdPath.h"

#include "common/TempHome.h"
#include "plugin/VellomarAudioProcessor.h"
#include "reference/ReferenceChain.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace
{
// Held against the single worst absolute difference over both channels and every sample, not an
// average.
constexpr float bound = 1.0e-5f;
// The same seed goes to processor.setRandomSeeds and to ReferenceChain so that both chains draw
// from the same random sequences.
constexpr std::uint32_t seed = 20261215u;

struct Setting
{
    const char* id;
    // setRaw maps this into the parameter's 0..1 range.
    float value; // unnormalised
};

struct Scenario
{
    const char* name;
    double rate;
    // Passed to both setOversamplingFactor and the reference's prepare.
    int factor;
    std::vector<Setting> settings;
    float inputLevel;
    bool ramps;     // drive, tone, mix, wow, width, time and noise swept block by block, PostDelay flipped
    // Sizes such as 441, 333 and 200 test blocks whose length is not a power of two.
    int blockSize;
    bool plainSse2 = false; // the kernels' plain SSE2 build even where AVX is available
    float bright = 0.0f;    // level of a loud treble tone on top, whose field steps take sub-steps
};

// A failed ASSERT_NE here returns from setRaw only; the test body runs on, but the test is marked
// failed.
void setRaw (VellomarAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Lets gtest print a scenario by its name instead of dumping its bytes.
void PrintTo (const Scenario& s, std::ostream* os) { *os << s.name; }

class OptimisedChainMatchesReference : public ::testing::TestWithParam<Scenario>
{
protected:
    // Puts AVX back after each scenario so that a plain-SSE2 one does not leave later tests on the
    // SSE2 build.
    void TearDown() override { SimdPath::allowAvx (true); }

    TempHome home;
};

TEST_P (OptimisedChainMatchesReference, everySampleWithinTheBound)
{
    const auto& scenario = GetParam();
    // Chosen before the processor is created or prepared.
    SimdPath::allowAvx (! scenario.plainSse2);
    VellomarAudioProcessor processor;
    // Every parameter starts from its default, so a scenario's settings list needs to give only
    // what differs.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    for (const auto& s : scenario.settings)
        setRaw (processor, s.id, s.value);

    processor.setRandomSeeds (seed);
    ReferenceChain reference (seed);

    const int block = scenario.blockSize;
    processor.prepareToPlay (scenario.rate, block);
    processor.setOversamplingFactor (scenario.factor);
    // The reference is prepared last and is given the processor after its prepare and oversampling
    // factor are set.
    reference.prepare (processor, scenario.rate, block, scenario.factor);

    // Half a second: 24000 samples at 48 kHz. Whole blocks run while start < total, so with 48000
    // samples at 96 kHz and blocks of 333 the last block ends 47 samples past total.
    const int total = (int) (scenario.rate * 0.5);
    juce::Random random (99);
    juce::AudioBuffer<float> mine (2, block), theirs (2, block);
    juce::MidiBuffer midi;
    float worst = 0.0f;
    int worstAt = -1;
    double energy = 0.0;

    for (int start = 0; start < total; start += block)
    {
        if (scenario.ramps)
        {
            // x runs from 0 up to just under 1 across the run.
            const float x = (float) start / (float) total; // 0..1 over the run
            setRaw (processor, "Drive", 100.0f * x);
            setRaw (processor, "Tone", -100.0f + 200.0f * x);
            setRaw (processor, "Mix", 100.0f * (1.0f - x));
            setRaw (processor, "Wow", 100.0f * x);
            setRaw (processor, "Width", 100.0f * x);
            setRaw (processor, "NoiseAmount", 60.0f * x);
            // Time is set directly in normalised terms, from 0.05 up to 0.35, not through setRaw.
            processor.apvts.getParameter ("Time")->setValueNotifyingHost (0.05f + 0.3f * x);
            // True for exactly one block, the one whose start falls in [total/2, total/2 + block);
            // with total 24000 and block 128 that is start 12032.
            if (start >= total / 2 && start < total / 2 + block)
                setRaw (processor, "NoiseType", 1.0f);
            // PostDelay flips and flips back: the feedback tapes rest and resume.
            const float post = processor.apvts.getRawParameterValue ("PostDelay")->load();
            // Each flip reads the current value, so the second flip, at two thirds, undoes the
            // first, made at one third.
            if ((start >= total / 3 && start < total / 3 + block) || (start >= total * 2 / 3 && start < total * 2 / 3 + block))
                setRaw (processor, "PostDelay", post > 0.5f ? 0.0f : 1.0f);
            // Bypass is switched on at three quarters and stays on to the end of the run.
            if (start >= total * 3 / 4 && start < total * 3 / 4 + block)
                setRaw (processor, "Bypass", 1.0f);
        }

        for (int i = 0; i < block; ++i)
        {
            // Time comes from the absolute sample index, so each tone runs on unbroken across
            // blocks.
            const double t = (start + i) / scenario.rate;
            const float music = (float) (0.6 * std::sin (2.0 * 3.141592653589793 * 220.0 * t)
                                         + 0.3 * std::sin (2.0 * 3.141592653589793 * 1375.0 * t)
                                         + scenario.bright * std::sin (2.0 * 3.141592653589793 * 9300.0 * t));
            // Two random draws per sample give each channel its own noise, and the same l and r
            // then go into both buffers.
            const float l = scenario.inputLevel * (music + 0.1f * (random.nextFloat() - 0.5f));
            const float r = scenario.inputLevel * (0.8f * music + 0.1f * (random.nextFloat() - 0.5f));
            for (auto* b : { &mine, &theirs })
            {
                b->setSample (0, i, l);
                b->setSample (1, i, r);
            }
        }

        processor.processBlock (mine, midi);
        reference.processBlock (processor, theirs);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const float a = mine.getSample (ch, i), b = theirs.getSample (ch, i);
                // A non-finite sample stops this scenario at once rather than being counted.
                ASSERT_TRUE (std::isfinite (a)) << "sample " << start + i;
                // Energy is taken from the reference output and divided by 2 × total afterwards.
                energy += (double) b * b;
                const float d = std::abs (a - b);
                if (d > worst)
                {
                    worst = d;
                    worstAt = start + i;
                }
            }
    }

    char text[32];
    // Three significant figures, which fit easily in 32 characters, are recorded in the test
    // report even when the scenario passes.
    std::snprintf (text, sizeof (text), "%.3g", (double) worst);
    RecordProperty ("largestDifference", text);
    EXPECT_LE (worst, bound) << "largest difference at sample " << worstAt;
    // The comparison means something only if the chain made sound.
    EXPECT_GT (energy / (2.0 * total), 1.0e-4);
}

const std::vector<Setting> postDelayOn { { "PostDelay", 1.0f } };
const std::vector<Setting> extremeDrive { { "Drive", 100.0f }, { "Feedback", 90.0f }, { "Tone", 80.0f } };
const std::vector<Setting> extremePost { { "Drive", 100.0f }, { "PostDelay", 1.0f }, { "Feedback", 100.0f }, { "Width", 100.0f } };
const std::vector<Setting> busyTransport { { "Wow", 100.0f }, { "Flutter", 100.0f }, { "SpliceFreq", 0.5f }, { "NoiseType", 2.0f },
                                           { "NoiseAmount", 80.0f }, { "Gated", 1.0f }, { "Mix", 40.0f } };

// Each instance is named after its scenario, so every name in the list has to be unique and usable
// as a gtest name.
INSTANTIATE_TEST_SUITE_P (
    Scenarios, OptimisedChainMatchesReference,
    ::testing::Values (
        Scenario { "defaults48k1x", 48000.0, 1, {}, 0.5f, false, 512 },
        Scenario { "defaults48k2x", 48000.0, 2, {}, 0.5f, false, 512 },
        Scenario { "defaults48k4x", 48000.0, 4, {}, 0.5f, false, 512 },
        Scenario { "defaults44k1x", 44100.0, 1, {}, 0.5f, false, 441 },
        Scenario { "defaults96k4x", 96000.0, 4, {}, 0.5f, false, 256 },
        Scenario { "postDelay44k2x", 44100.0, 2, postDelayOn, 0.5f, false, 512 },
        Scenario { "postDelay96k1x", 96000.0, 1, postDelayOn, 0.5f, false, 512 },
        Scenario { "extremeDrive48k1x", 48000.0, 1, extremeDrive, 1.0f, false, 512 },
        Scenario { "extremeDrive96k2x", 96000.0, 2, extremeDrive, 1.0f, false, 333 },
        Scenario { "extremeDrivePost48k4x", 48000.0, 4, extremePost, 1.0f, false, 512 },
        Scenario { "ramps48k1x", 48000.0, 1, {}, 0.7f, true, 128 },
        Scenario { "ramps44k4x", 44100.0, 4, postDelayOn, 0.7f, true, 200 },
        Scenario { "ramps96k2x", 96000.0, 2, {}, 0.7f, true, 512 },
        Scenario { "busyTransport48k2x", 48000.0, 2, busyTransport, 0.5f, false, 64 },
        // Both builds of the kernels must give the reference's samples.
        Scenario { "defaults48k1xSse2", 48000.0, 1, {}, 0.5f, false, 512, true },
        Scenario { "extremeDrive96k2xSse2", 96000.0, 2, extremeDrive, 1.0f, false, 333, true },
        Scenario { "ramps44k4xSse2", 44100.0, 4, postDelayOn, 0.7f, true, 200, true },
        Scenario { "busyTransport48k2xSse2", 48000.0, 2, busyTransport, 0.5f, false, 64, true },
        // Loud treble at full drive: each lane takes its own number of sub-steps.
        Scenario { "brightDrive48k1x", 48000.0, 1, extremeDrive, 1.0f, false, 512, false, 0.6f },
        Scenario { "brightDrive48k4x", 48000.0, 4, extremeDrive, 1.0f, false, 512, false, 0.6f },
        Scenario { "brightRamps44k2xSse2", 44100.0, 2, {}, 0.9f, true, 256, true, 0.6f }),
    [] (const ::testing::TestParamInfo<Scenario>& p) { return std::string (p.param.name); });
} // namespace
