// What the host hears of the processor's timing and its controls' moves: the reported latency
// against where an impulse comes out, bypass through the same delay, and controls that move
// without steps.
#include <gtest/gtest.h>

#include "common/ProcessorDriving.h"
#include "common/ProcessorInsides.h"
#include "common/TempHome.h"
#include "plugin/FactoryPresets.h"
#include "plugin/VellomarAudioProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace hostTimingTest
{
using namespace ProcessorDriving;

constexpr double pi = 3.14159265358979323846;

// The tape transparent and time-exact: no drive, wow, flutter, splices, noise, tone or echoes.
const std::initializer_list<Setting> cleanTape {
    { "Drive", 0 },       { "Flutter", 0 },     { "Wow", 0 },        { "Tone", 0 },       { "NoiseAmount", 0 },
    { "SpliceDepth", 0 }, { "SplicePitch", 0 }, { "SpliceAmp", 0 },  { "Feedback", 0 },  { "DelayOn", 0 },
};

// Where an impulse's energy sits, to a fraction of a sample, within +-128 samples of its peak.
double impulseCentre (const std::vector<float>& y)
{
    size_t peak = 0;
    for (size_t i = 0; i < y.size(); ++i)
        if (std::abs (y[i]) > std::abs (y[peak]))
            peak = i;
    double weighted = 0.0, energy = 0.0;
    for (size_t i = peak > 128 ? peak - 128 : 0; i < std::min (y.size(), peak + 129); ++i)
    {
        const double e = (double) y[i] * y[i];
        weighted += e * (double) i;
        energy += e;
    }
    return energy > 0.0 ? weighted / energy : -1.0;
}

// Processors start from the parameter defaults: the factory set is installed once, then the
// user's start-up preset is removed.
struct HostTiming : ::testing::Test
{
    HostTiming()
    {
        VellomarAudioProcessor installer;
        home.presetRoot().getChildFile (FactoryPresets::startUpPreset).deleteFile();
    }

    std::unique_ptr<VellomarAudioProcessor> make (std::initializer_list<Setting> settings, double sampleRate = 48000.0,
                                                  int factor = 1, int maximumBlock = 512)
    {
        auto p = std::make_unique<VellomarAudioProcessor>();
        p->setRandomSeeds (29);
        for (const auto& s : cleanTape)
            setRaw (*p, s.id, s.value);
        for (const auto& s : settings)
            setRaw (*p, s.id, s.value);
        p->setOversamplingFactor (factor);
        p->prepareToPlay (sampleRate, maximumBlock);
        return p;
    }

    TempHome home;
};

constexpr size_t impulseAt = 1000;

void addSine (Stereo& s, size_t from, size_t to, double frequency, double rate, float amplitude)
{
    for (size_t i = from; i < to; ++i)
        s.l[i] = s.r[i] = amplitude * (float) std::sin (2.0 * pi * frequency * (double) i / rate);
}

// The peak of each whole period of a tone, in dB against the first, over [from, to).
double deepestDipDb (const std::vector<float>& y, size_t from, size_t to, size_t period)
{
    const auto peakIn = [&y] (size_t a, size_t b)
    {
        float peak = 0.0f;
        for (size_t i = a; i < b; ++i)
            peak = std::max (peak, std::abs (y[i]));
        return peak;
    };
    const float steady = peakIn (from, from + period);
    double deepest = 0.0;
    for (size_t at = from; at + period <= to; at += period)
        deepest = std::min (deepest, 20.0 * std::log10 (peakIn (at, at + period) / steady));
    return deepest;
}

float largestStep (const std::vector<float>& y, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t i = from + 1; i < to; ++i)
        largest = std::max (largest, std::abs (y[i] - y[i - 1]));
    return largest;
}

// Magnitude at a frequency of a Blackman-Harris-windowed stretch, in dB (a direct sum).
double levelAtDb (const std::vector<float>& y, size_t from, size_t length, double frequency, double rate)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (size_t n = 0; n < length; ++n)
    {
        const double t = 2.0 * pi * (double) n / (double) (length - 1);
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
        const double phase = 2.0 * pi * frequency * (double) n / rate;
        re += w * y[from + n] * std::cos (phase);
        im -= w * y[from + n] * std::sin (phase);
        windowSum += w;
    }
    return 20.0 * std::log10 (std::max (1.0e-12, 2.0 * std::sqrt (re * re + im * im) / windowSum));
}

double burstPeak (const std::vector<float>& y, size_t from, size_t length)
{
    float peak = 0.0f;
    for (size_t i = from; i < from + length && i < y.size(); ++i)
        peak = std::max (peak, std::abs (y[i]));
    return 20.0 * std::log10 (std::max (1.0e-9f, peak));
}

struct LatencyNotices : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { latencyChanges += details.latencyChanged ? 1 : 0; }
    int latencyChanges = 0;
};

//==============================================================================
TEST_F (HostTiming, anImpulseComesOutWhereTheReportedLatencySaysAtEveryRateFactorAndMix)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int factor : { 1, 2, 4 })
            for (const float mix : { 100.0f, 0.0f })
                for (const float bypass : { 0.0f, 1.0f })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, factor " << factor << ", Mix " << mix << ", Bypass " << bypass);
                auto p = make ({ { "Mix", mix }, { "Bypass", bypass } }, rate, factor);
                const int reported = p->getLatencySamples();

                Stereo s ((size_t) (impulseAt + 4096));
                s.l[impulseAt] = s.r[impulseAt] = 0.5f;
                process (*p, s, 0, s.size(), 256);

                // The tape's 15 ms are part of it.
                EXPECT_GE (reported, (int) std::round (0.015 * rate));
                RecordProperty ("offset" + std::to_string ((int) rate) + "x" + std::to_string (factor) + "mix" + std::to_string ((int) mix)
                                    + "bypass" + std::to_string ((int) bypass),
                                std::to_string (impulseCentre (s.l) - (double) (impulseAt + (size_t) reported)) + " reported " + std::to_string (reported));
                EXPECT_NEAR (impulseCentre (s.l), (double) (impulseAt + (size_t) reported), 0.55);
                EXPECT_NEAR (impulseCentre (s.r), (double) (impulseAt + (size_t) reported), 0.55);
            }
}

//==============================================================================
TEST_F (HostTiming, theBypassFadeDoesNotComb)
{
    for (const float to : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (testing::Message() << "Bypass to " << to);
        auto p = make ({ { "Mix", 100 }, { "Bypass", 1.0f - to } });
        const size_t toggle = 24000, period = 480;
        Stereo s (toggle + 9600);
        addSine (s, 0, s.size(), 100.0, 48000.0, 0.25f);
        process (*p, s, 0, toggle, 256);
        setRaw (*p, "Bypass", to);
        process (*p, s, toggle, s.size(), 256);
        // From a period before the toggle to well past the 50 ms fade.
        const double dip = deepestDipDb (s.l, toggle - period, toggle + 7 * period, period);
        RecordProperty (to > 0.5f ? "dipDbOn" : "dipDbOff", std::to_string (dip));
        EXPECT_GT (dip, -1.0);
    }
}

TEST_F (HostTiming, changingTheFactorLeavesTheLatencyAndAsksTheHostForNothing)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        auto p = make ({}, rate, 1);
        LatencyNotices notices;
        p->addListener (&notices);
        const int latency = p->getLatencySamples();
        for (const int factor : { 2, 4, 1, 4, 2, 1 })
        {
            p->setOversamplingFactor (factor);
            EXPECT_EQ (p->getLatencySamples(), latency) << factor;
        }
        // Prepared at another factor, the same.
        p->setOversamplingFactor (4);
        p->prepareToPlay (rate, 512);
        EXPECT_EQ (p->getLatencySamples(), latency);
        EXPECT_EQ (notices.latencyChanges, 0);
        p->removeListener (&notices);
    }
}

// An echo recorded at one drive keeps its level when the drive moves before it comes back.
TEST_F (HostTiming, anEchoKeepsItsLevelWhenTheDriveMoves)
{
    const struct { float from, to; } rows[] = { { 100, 0 }, { 80, 30 }, { 0, 100 }, { 30, 80 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "Drive " << row.from << " -> " << row.to);
        const std::initializer_list<Setting> echoes { { "Mix", 100 }, { "DelayOn", 1 }, { "Feedback", 50 }, { "Sync", 0 },
                                                      { "Time", timeFor (0.25) }, { "Drive", row.from } };
        auto moved = make (echoes);
        auto steady = make (echoes);

        const size_t burstAt = 9600, burstLength = 480, moveAt = burstAt + 2400, echoAt = burstAt + 12000;
        Stereo s (echoAt + 4800);
        for (size_t i = 0; i < burstLength; ++i)
            s.l[burstAt + i] = s.r[burstAt + i]
                = 0.25f * (float) ((0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) burstLength)) * std::sin (2.0 * pi * 1000.0 * (double) i / 48000.0));
        Stereo r = s;

        process (*moved, s, 0, moveAt, 256);
        process (*steady, r, 0, moveAt, 256);
        setRaw (*moved, "Drive", row.to);
        process (*moved, s, moveAt, s.size(), 256);
        process (*steady, r, moveAt, r.size(), 256);

        // The first echo comes out as it went in, at the old drive's level.
        const double steadyEcho = burstPeak (r.l, echoAt, 2400);
        RecordProperty ("echoDb" + std::to_string ((int) row.from) + "to" + std::to_string ((int) row.to),
                        std::to_string (burstPeak (s.l, echoAt, 2400)) + " steady " + std::to_string (steadyEcho));
        EXPECT_NEAR (burstPeak (s.l, echoAt, 2400), steadyEcho, 1.0);
    }
}

// Turning a splice switch mid-splice glides: no sample steps further than twice the tone's own.
TEST_F (HostTiming, spliceSwitchesTurnWithoutAStep)
{
    for (const char* id : { "SplicePitch", "SpliceAmp" })
    {
        SCOPED_TRACE (id);
        auto p = make ({ { "Mix", 100 }, { "SpliceFreq", 0.5f }, { "SpliceDepth", 100 }, { "SplicePitch", 1 }, { "SpliceAmp", 1 } });
        const size_t togglePeriod = 17777;
        Stereo s (togglePeriod * 21);
        const float amplitude = 0.25f;
        addSine (s, 0, s.size(), 100.0, 48000.0, amplitude);
        bool on = true;
        for (size_t at = 0; at < s.size(); at += togglePeriod)
        {
            process (*p, s, at, std::min (s.size(), at + togglePeriod), 256);
            on = ! on;
            setRaw (*p, id, on ? 1.0f : 0.0f);
        }
        const float ownStep = amplitude * (float) (2.0 * pi * 100.0 / 48000.0);
        RecordProperty (std::string ("stepRatio") + id, std::to_string (largestStep (s.l, 4800, s.size()) / ownStep));
        EXPECT_LE (largestStep (s.l, 4800, s.size()), 2.0f * ownStep);
        EXPECT_LE (largestStep (s.r, 4800, s.size()), 2.0f * ownStep);
    }
}

// Values a host sets between the prepare step and the first block take effect at once: the same
// sound as when they were set before the prepare step.
TEST_F (HostTiming, valuesSetBeforeTheFirstBlockTakeEffectAtOnce)
{
    const struct { std::initializer_list<Setting> before, after; } rows[] = {
        { { { "NoiseAmount", 50 } }, { { "NoiseAmount", 0 } } },
        { { { "NoiseAmount", 100 } }, { { "NoiseType", 7 } } },
        { {}, { { "Mix", 0 } } },
        { {}, { { "Drive", 100 }, { "Tone", 80 } } },
        { {}, { { "Bypass", 1 } } },
        { {}, { { "PostDelay", 1 }, { "DelayOn", 1 }, { "Feedback", 50 } } },
    };
    int row = 0;
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "row " << row++);
        std::vector<Setting> all (r.before);
        all.insert (all.end(), r.after.begin(), r.after.end());
        auto atPrepare = make ({});
        for (const auto& setting : all)
            setRaw (*atPrepare, setting.id, setting.value);
        atPrepare->prepareToPlay (48000.0, 512);

        // Both prepared twice, so their noise and delay start alike.
        auto afterPrepare = make (r.before);
        afterPrepare->prepareToPlay (48000.0, 512);
        for (const auto& setting : r.after)
            setRaw (*afterPrepare, setting.id, setting.value);

        Stereo a (9600);
        addSine (a, 0, 4800, 440.0, 48000.0, 0.3f);
        Stereo b = a;
        process (*atPrepare, a, 0, a.size(), 256);
        process (*afterPrepare, b, 0, b.size(), 256);
        float largest = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            largest = std::max ({ largest, std::abs (a.l[i] - b.l[i]), std::abs (a.r[i] - b.r[i]) });
        RecordProperty ("firstBlockDifference" + std::to_string (row), std::to_string (largest));
        EXPECT_LT (largest, 1.0e-6f);
    }

    // The noise type starts as set, with no fade from the first type (both instances above would
    // have faded alike).
    auto p = make ({ { "NoiseAmount", 100 } });
    setRaw (*p, "NoiseType", 7);
    Stereo s (32);
    process (*p, s, 0, s.size(), 256);
    EXPECT_FALSE (ProcessorInsides (*p).noise.isCrossfading());
}

// A drive jump ramps sample by sample: nothing of the sub-blocks' rate (1.5 kHz at 48 kHz) shows
// around the tone.
TEST_F (HostTiming, aDriveRampHasNoSidebands)
{
    const struct { float from, to; } rows[] = { { 0, 100 }, { 100, 0 }, { 20, 70 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "Drive " << row.from << " -> " << row.to);
        auto p = make ({ { "Mix", 100 }, { "Drive", row.from } });
        const size_t jumpAt = 9600, length = 8192;
        Stereo s (jumpAt + length + 4800);
        addSine (s, 0, s.size(), 440.0, 48000.0, 0.25f);
        process (*p, s, 0, jumpAt, 256);
        setRaw (*p, "Drive", row.to);
        process (*p, s, jumpAt, s.size(), 256);

        // The 30 ms ramp lies within the stretch.
        const size_t from = jumpAt - 3072;
        const double carrier = levelAtDb (s.l, from, length, 440.0, 48000.0);
        double worst = -400.0;
        for (const double sideband : { 1500.0 - 440.0, 1500.0 + 440.0, 3000.0 - 440.0, 3000.0 + 440.0 })
            worst = std::max (worst, levelAtDb (s.l, from, length, sideband, 48000.0) - carrier);
        RecordProperty ("unrelatedDbc" + std::to_string ((int) row.from) + "to" + std::to_string ((int) row.to),
                        std::to_string (levelAtDb (s.l, from, length, 1200.0, 48000.0) - carrier));
        RecordProperty ("sidebandDbc" + std::to_string ((int) row.from) + "to" + std::to_string ((int) row.to), std::to_string (worst));
        EXPECT_LT (worst, -80.0);
    }
}

// At every factor the dry path meets the wet path to a fraction of a sample: Mix 50 is flat.
TEST_F (HostTiming, mixFiftyIsFlatAtEveryFactor)
{
    for (const double rate : { 48000.0, 96000.0 })
        for (const int factor : { 1, 2, 4 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, factor " << factor);
            auto p = make ({ { "Mix", 50 } }, rate, factor);
            constexpr int size = 8192;
            constexpr size_t at = (size_t) size / 2;
            Stereo s (at + 2 * (size_t) size);
            s.l[at] = s.r[at] = 0.5f;
            process (*p, s, 0, s.size(), 256);

            // The response around the tape's latency, as a spectrum.
            juce::dsp::FFT fft (13);
            std::vector<float> spectrum (2 * (size_t) size, 0.0f);
            const size_t start = at + (size_t) p->getLatencySamples() - (size_t) size / 2;
            for (size_t i = 0; i < (size_t) size; ++i)
                spectrum[i] = s.l[start + i];
            fft.performFrequencyOnlyForwardTransform (spectrum.data());
            const auto levelAt = [&] (double f) { return 20.0 * std::log10 (spectrum[(size_t) std::lround (f / rate * size)]); };
            const double reference = levelAt (1000.0);
            for (const double f : { 100.0, 5000.0, 10000.0, 15000.0, 18000.0, 20000.0 })
                EXPECT_NEAR (levelAt (f), reference, 0.2) << f << " Hz";
            RecordProperty ("mix50At20k" + std::to_string ((int) rate) + "x" + std::to_string (factor), std::to_string (levelAt (20000.0) - reference));
        }
}

} // namespace hostTimingTest
