// While every value rests, or only the drive, the feedback and the mix move, the block loop runs
// its stages over runs of samples (a run is shorter than the delay, so the echoes it reads were
// written before it); otherwise, and in host blocks of one sample, it goes sample by sample. Both ways must give the same samples, bit for bit:
// the same operations in the same order for every sample.
#include <gtest/gtest.h>

#include "common/ProcessorDriving.h"
#include "common/TempHome.h"
#include "plugin/FactoryPresets.h"
#include "plugin/VellomarAudioProcessor.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace blockInRunsTest
{
using namespace ProcessorDriving;

constexpr double rate = 48000.0;
constexpr int length = 24000; // half a second: the delay's first ramp, echoes, and runs at rest
constexpr int changeAt = 9216; // a block start for every block size below

struct Case
{
    const char* name;
    bool startUpPreset;
    int factor;
    int channels;
    std::vector<Setting> settings;
    std::vector<Setting> later; // set at changeAt: values move, then rest again
    float level = 0.5f;         // of the tone bursts
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

// Tone bursts on both sides (the right a fifth up) and a click, rendered in host blocks of
// blockSize samples.
std::vector<float> render (const Case& c, int blockSize)
{
    TempHome home;
    if (! c.startUpPreset)
    {
        VellomarAudioProcessor installer;
        home.presetRoot().getChildFile (FactoryPresets::startUpPreset).deleteFile();
    }

    VellomarAudioProcessor p;
    p.setRandomSeeds (7);
    p.setOversamplingFactor (c.factor);
    for (const auto& s : c.settings)
        setRaw (p, s.id, s.value);
    p.prepareToPlay (rate, 512);

    std::vector<float> out ((size_t) (c.channels * length));
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int start = 0; start < length; start += blockSize)
    {
        if (start == changeAt)
            for (const auto& s : c.later)
                setRaw (p, s.id, s.value);

        const int n = std::min (blockSize, length - start);
        buffer.setSize (c.channels, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const int t = start + i;
            const float gate = (t / 4000) % 2 == 0 ? c.level : 0.0f;
            buffer.setSample (0, i, gate * (float) std::sin (2.0 * M_PI * 440.0 * t / rate) + (t == 9000 ? 0.9f : 0.0f));
            if (c.channels > 1)
                buffer.setSample (1, i, gate * (float) std::sin (2.0 * M_PI * 660.0 * t / rate));
        }
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < c.channels; ++ch)
            std::memcpy (out.data() + (size_t) (ch * length + start), buffer.getReadPointer (ch), sizeof (float) * (size_t) n);
    }
    return out;
}

// The cases built from the defaults start with a delay short enough for echoes within the render.
std::vector<Case> cases()
{
    const Setting shortDelay { "Time", timeFor (0.06) };
    return {
        { "start-up preset", true, 1, 2, {}, {} },
        { "start-up preset at 4x", true, 4, 2, {}, {} },
        { "echoes", false, 1, 2, { shortDelay, { "Feedback", 65 } }, {} },
        { "2x, mix 50, width 40", false, 2, 2, { shortDelay, { "Feedback", 65 }, { "Mix", 50 }, { "Width", 40 } }, {} },
        // The loop goes beyond the saturators' knee: the input and its repeats add up past 1.
        { "loud loop: full feedback", false, 1, 2, { shortDelay, { "Drive", 0 }, { "Feedback", 100 } }, {}, 1.0f },
        { "drive and width 100", false, 1, 2, { shortDelay, { "Drive", 100 }, { "Feedback", 90 }, { "Width", 100 } }, {} },
        { "mono buffer", false, 1, 1, { shortDelay, { "Feedback", 50 } }, {} },
        { "delay off", false, 1, 2, { shortDelay, { "Feedback", 50 }, { "DelayOn", 0 } }, {} },
        { "tape after the delay", false, 1, 2, { shortDelay, { "Feedback", 50 }, { "PostDelay", 1 } }, {} },
        // Values that move sample by sample (the slower ones are taken per sub-block, so a host
        // block of one sample takes them more often), and the delay's ramp to the synced time.
        { "mix, tone and width move, then rest while the delay still ramps", false, 1, 2, { shortDelay, { "Feedback", 60 } },
          { { "Sync", 1 }, { "Mix", 70 }, { "Tone", 40 }, { "Width", 60 } } },
        { "the routing flips to the tape after the delay", false, 1, 2, { shortDelay, { "Feedback", 60 } }, { { "PostDelay", 1 } } },
        // A host's automation: the drive, the feedback and the mix ramp inside the runs.
        { "drive, feedback and mix move", false, 1, 2, { shortDelay, { "Feedback", 60 }, { "Mix", 80 } },
          { { "Drive", 90 }, { "Feedback", 20 }, { "Mix", 40 } } },
        { "drive, feedback and mix move at 2x, mono", false, 2, 1, { shortDelay, { "Feedback", 60 } },
          { { "Drive", 5 }, { "Feedback", 95 }, { "Mix", 100 } } },
        { "drive, feedback and mix move at 4x, the mix to 0", false, 4, 2, { shortDelay, { "Feedback", 50 }, { "Drive", 70 } },
          { { "Drive", 100 }, { "Feedback", 0 }, { "Mix", 0 } } },
    };
}

struct BlockInRuns : ::testing::TestWithParam<Case>
{
};

TEST_P (BlockInRuns, everyHostBlockSizeGivesTheSameSamples)
{
    const Case& c = GetParam();
    const auto oneByOne = render (c, 1);
    // Blocks of 512 run whole sub-blocks of 32; blocks of 9 runs of 9, each with a sample left
    // over after its fours.
    for (const int blockSize : { 512, 9 })
    {
        const auto inRuns = render (c, blockSize);
        size_t differing = 0, first = inRuns.size();
        for (size_t i = 0; i < inRuns.size(); ++i)
            if (std::memcmp (&inRuns[i], &oneByOne[i], sizeof (float)) != 0)
            {
                first = std::min (first, i);
                ++differing;
            }
        EXPECT_EQ (differing, 0u) << "blocks of " << blockSize << ": first difference at sample " << first % length
                                  << " of channel " << first / length;
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, BlockInRuns, ::testing::ValuesIn (cases()),
                          [] (const ::testing::TestParamInfo<Case>& param) { return "case" + std::to_string (param.index); });

} // namespace blockInRunsTest
