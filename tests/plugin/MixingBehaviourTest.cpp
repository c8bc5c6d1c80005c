// The signal path as a mixing engineer hears it: the mix, the bypass and PostDelay switches, the
// feedback loop, the noise and its gate, block sizes and the transport. Every case renders
// through the processor with fixed random seeds and prints what it measured, so the figures can
// be read again from the test log.
#include <gtest/gtest.h>

#include "common/ProcessorDriving.h"
#include "common/TempHome.h"
#include "dsp/qvsp_filter_rbj_high_pass.h"
#include "plugin/FactoryPresets.h"
#include "plugin/VellomarAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <vector>

namespace mixingBehaviourTest
{
using namespace ProcessorDriving;

constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;
constexpr std::uint32_t seed = 1234u;

// "Clean": the tape adds nothing of its own (no drive, wow, flutter, splices, tone or noise).
const std::initializer_list<Setting> clean {
    { "Drive", 0 }, { "Wow", 0 }, { "Flutter", 0 }, { "SpliceDepth", 0 }, { "Tone", 0 }, { "NoiseAmount", 0 }, { "Gated", 0 },
};

// "Delay": clean, fully wet, echoes every 0.321 s (Time 0.35), each side feeding itself.
const std::initializer_list<Setting> delay {
    { "Mix", 100 }, { "DelayOn", 1 }, { "Width", 0 }, { "PostDelay", 0 }, { "Sync", 0 }, { "Time", 0.35f },
};
constexpr size_t echoSpacing = 15408; // 0.321 s at 48 kHz

void addTone (std::vector<float>& x, double frequency, float amplitude, size_t from = 0, size_t to = SIZE_MAX)
{
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        x[i] += amplitude * (float) std::sin (2.0 * pi * frequency * (double) i / rate);
}

void addNoise (std::vector<float>& x, float rms, size_t from, size_t to, int noiseSeed)
{
    juce::Random random (noiseSeed);
    const float scale = rms * std::sqrt (12.0f);
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        x[i] += scale * (random.nextFloat() - 0.5f);
}

double rmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    to = std::min (to, x.size());
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (1, to - from));
}

// The level without its mean: the tape's remanence can leave a constant offset, no echo.
double acRmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    to = std::min (to, x.size());
    double mean = 0.0;
    for (size_t i = from; i < to; ++i)
        mean += x[i];
    mean /= (double) std::max<size_t> (1, to - from);
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (x[i] - mean) * (x[i] - mean);
    return std::sqrt (sum / (double) std::max<size_t> (1, to - from));
}

double dB (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-30)); }

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

// The amplitude of one frequency in x[from, to), by correlation with a sine and a cosine.
double amplitudeAt (const std::vector<float>& x, double frequency, size_t from, size_t to)
{
    double s = 0.0, c = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double phase = 2.0 * pi * frequency * (double) i / rate;
        s += x[i] * std::sin (phase);
        c += x[i] * std::cos (phase);
    }
    return 2.0 * std::sqrt (s * s + c * c) / (double) (to - from);
}

class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        return info;
    }

    bool playing = true;
};

void report (const char* what, double value)
{
    std::printf ("[ measured ] %s: %.2f\n", what, value);
}

struct MixingBehaviour : ::testing::Test
{
    MixingBehaviour()
    {
        VellomarAudioProcessor installer;
        home.presetRoot().getChildFile (FactoryPresets::startUpPreset).deleteFile();
    }

    // Clean settings, then the given sets in order; seeded; prepared at the rate.
    std::unique_ptr<VellomarAudioProcessor> make (std::initializer_list<std::initializer_list<Setting>> sets,
                                                  double sampleRate = rate, int maximumBlock = 4096)
    {
        auto p = std::make_unique<VellomarAudioProcessor>();
        for (const auto& s : clean)
            setRaw (*p, s.id, s.value);
        for (const auto& set : sets)
            for (const auto& s : set)
                setRaw (*p, s.id, s.value);
        p->setRandomSeeds (seed);
        p->prepareToPlay (sampleRate, maximumBlock);
        return p;
    }

    TempHome home;
};

// The delay ramps in from zero after the first prepare step (80 ms): signals start after it.
constexpr size_t preRoll = 8192;
constexpr size_t tapeLatency = 780; // 15 ms at 48 kHz and the 60 samples of the largest oversampler

//==============================================================================
TEST_F (MixingBehaviour, wetAndDryAreInPhaseSoMixFiftyIsTheirEqualPowerSum)
{
    // Noise at -20 dBFS RMS. Mix 50 adds sin 45 + cos 45 = 1.414 of two in-phase copies: +3 dB.
    const struct { const char* name; float mix, drive; double lowest, highest; } rows[] = {
        { "Mix 50", 50, 0, 2.5, 3.5 },
        { "Mix 50, Drive 30", 50, 30, 1.5, 4.5 },
        { "Mix 100", 100, 0, -0.5, 0.5 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto p = make ({ { { "DelayOn", 0 }, { "Feedback", 0 }, { "Mix", row.mix }, { "Drive", row.drive } } });
        Stereo s (preRoll + 24000);
        addNoise (s.l, 0.1f, 0, s.size(), 1);
        addNoise (s.r, 0.1f, 0, s.size(), 2);
        const Stereo input = s;
        process (*p, s, 0, s.size(), 512);

        const size_t from = preRoll, to = s.size();
        const double gain = dB (rmsOf (s.l, from, to) / rmsOf (input.l, from, to));
        report (row.name, gain);
        EXPECT_GE (gain, row.lowest);
        EXPECT_LE (gain, row.highest);

        if (row.mix == 100)
        {
            // The wet sound is the input itself, delayed by the tape: correlation +1.
            double xy = 0.0, xx = 0.0, yy = 0.0;
            for (size_t i = from; i < to; ++i)
            {
                const double x = input.l[i - tapeLatency], y = s.l[i];
                xy += x * y;
                xx += x * x;
                yy += y * y;
            }
            const double correlation = xy / std::sqrt (xx * yy);
            report ("Mix 100 correlation with the input", correlation);
            EXPECT_GT (correlation, 0.999);
        }
    }
}

TEST_F (MixingBehaviour, bypassFadeDoesNotDipOnASteadyTone)
{
    for (const bool on : { true, false })
    {
        SCOPED_TRACE (on ? "bypass on" : "bypass off");
        auto p = make ({ { { "DelayOn", 0 }, { "Feedback", 0 }, { "Mix", 100 }, { "Bypass", on ? 0.0f : 1.0f } } });
        Stereo s (preRoll + 12000);
        addTone (s.l, 1000.0, 0.25f);
        addTone (s.r, 1000.0, 0.25f);
        const size_t change = preRoll;
        process (*p, s, 0, change, 512);
        setRaw (*p, "Bypass", on ? 1.0f : 0.0f);
        process (*p, s, change, s.size(), 512);

        // One period (48 samples) at a time through the 50 ms fade and a little beyond.
        const double steady = rmsOf (s.l, change - 4800, change);
        double lowest = 0.0;
        for (size_t i = change - 48; i < change + 2400 + 480; i += 8)
            lowest = std::min (lowest, dB (rmsOf (s.l, i, i + 48) / steady));
        report (on ? "deepest dip, bypass on (dB)" : "deepest dip, bypass off (dB)", lowest);
        EXPECT_GT (lowest, -1.0);
    }
}

TEST_F (MixingBehaviour, repeatsDecayByTheFeedbackWhateverTheToneAndDrive)
{
    // A 5 ms noise burst; the level of every repeat, one echo spacing each.
    const struct { float feedback, tone, drive; } rows[] = {
        { 70, -100, 0 }, { 80, -30, 0 }, { 30, 0, 100 }, { 100, -5, 0 }, { 100, 0, 0 },
    };
    constexpr int repeats = 9;
    for (const auto& row : rows)
    {
        char name[96];
        std::snprintf (name, sizeof (name), "Feedback %g, Tone %g, Drive %g", row.feedback, row.tone, row.drive);
        SCOPED_TRACE (name);
        auto p = make ({ delay, { { "Feedback", row.feedback }, { "Tone", row.tone }, { "Drive", row.drive } } });
        Stereo s (preRoll + (repeats + 1) * echoSpacing);
        addNoise (s.l, 0.3f, preRoll, preRoll + 240, 5);
        addNoise (s.r, 0.3f, preRoll, preRoll + 240, 6);
        process (*p, s, 0, s.size(), 512);

        // Above 20 Hz, so a drone shows but the steps of the tape's remanence do not.
        qvsp_filter_rbj_high_pass highPass;
        highPass.setSampleRate ((float) rate);
        highPass.setFrequency (20.0f);
        for (auto& x : s.l)
            x = highPass.process (x);

        std::vector<double> levels;
        for (int k = 1; k <= repeats; ++k)
        {
            const size_t at = preRoll + (size_t) k * echoSpacing;
            levels.push_back (dB (acRmsOf (s.l, at - echoSpacing / 2, at + echoSpacing / 2)));
        }
        // Never rising from one repeat to the next, and over all of them falling at least as
        // fast as the feedback amount says.
        double worst = -1000.0;
        for (size_t k = 1; k < levels.size(); ++k)
            worst = std::max (worst, levels[k] - levels[k - 1]);
        const double overall = levels.back() - levels.front();
        std::printf ("[ measured ] %s: repeat levels", name);
        for (const double level : levels)
            std::printf (" %.1f", level);
        std::printf (" dBFS; largest change per repeat %.2f dB\n", worst);
        EXPECT_LE (worst, 0.5);
        EXPECT_LE (overall, (repeats - 1) * dB (row.feedback * 0.01) + 3.0);
    }
}

TEST_F (MixingBehaviour, delayOffKeepsTheNoiseOutOfTheEchoes)
{
    // Hum with DelayOn off: feedback must not make it grow.
    {
        const size_t length = preRoll + 10 * 48000;
        double lastLevel[2] {};
        for (const float feedback : { 0.0f, 100.0f })
        {
            auto p = make ({ delay, { { "DelayOn", 0 }, { "Feedback", feedback }, { "NoiseType", 4 }, { "NoiseAmount", 30 } } });
            Stereo s (length);
            process (*p, s, 0, s.size(), 512);
            lastLevel[feedback > 0 ? 1 : 0] = dB (rmsOf (s.l, length - 48000, length));
        }
        report ("hum, DelayOn off: Feedback 100 against Feedback 0 after 10 s (dB)", lastLevel[1] - lastLevel[0]);
        EXPECT_NEAR (lastLevel[1], lastLevel[0], 1.0);
    }

    // White noise, DelayOn off, no feedback: the first repeat's time brings nothing.
    {
        auto p = make ({ delay, { { "DelayOn", 0 }, { "Feedback", 0 }, { "NoiseType", 6 }, { "NoiseAmount", 50 } } });
        Stereo s (preRoll + 3 * echoSpacing);
        process (*p, s, 0, s.size(), 512);
        const double before = rmsOf (s.l, preRoll, preRoll + echoSpacing / 2);
        const double after = rmsOf (s.l, preRoll + 2 * echoSpacing, preRoll + 3 * echoSpacing);
        report ("white, DelayOn off: level change once a repeat is due (dB)", dB (after / before));
        EXPECT_NEAR (dB (after / before), 0.0, 0.5);
    }

    // Dust, DelayOn off: once the tone stops nothing of it comes back.
    {
        auto p = make ({ delay, { { "DelayOn", 0 }, { "Feedback", 50 }, { "NoiseType", 2 }, { "NoiseAmount", 100 } } });
        const size_t stop = preRoll + 48000;
        Stereo s (stop + 2 * 48000);
        addTone (s.l, 1000.0, 0.25f, 0, stop);
        addTone (s.r, 1000.0, 0.25f, 0, stop);
        process (*p, s, 0, s.size(), 512);
        // From 200 ms on: the direct sound's own tail through the tape's 5 Hz DC blocker (-27 dB
        // every 100 ms) is gone by then, and the first repeat would be due at 321 ms.
        const double after = rmsOf (s.l, stop + 9600, s.size());
        report ("dust, DelayOn off: level after the tone stopped (dBFS)", dB (after));
        EXPECT_LT (dB (after), -100.0);
    }
}

TEST_F (MixingBehaviour, dustDropsEachChannelOutOfItsOwnSignal)
{
    auto p = make ({ delay, { { "DelayOn", 0 }, { "Feedback", 0 }, { "NoiseType", 2 }, { "NoiseAmount", 100 } } });
    Stereo s (preRoll + 4 * 48000);
    addTone (s.l, 1000.0, 0.25f);
    addTone (s.r, 1500.0, 0.25f);
    process (*p, s, 0, s.size(), 512);

    const size_t from = preRoll, to = s.size();
    const double own = amplitudeAt (s.r, 1500.0, from, to);
    const double crosstalk = amplitudeAt (s.r, 1000.0, from, to);
    report ("dust: the left tone in the right channel (dB below its own)", dB (crosstalk / own));
    EXPECT_LT (dB (crosstalk / own), -60.0);

    // Both sides drop out together, each losing its own signal.
    int windows = 0, leftOut = 0, rightOut = 0, together = 0;
    for (size_t i = from; i + 480 <= to; i += 480, ++windows)
    {
        const bool l = rmsOf (s.l, i, i + 480) < 0.05 * 0.25, r = rmsOf (s.r, i, i + 480) < 0.05 * 0.25;
        leftOut += l;
        rightOut += r;
        together += l && r;
    }
    report ("dust: share of 10 ms windows the right channel is out (%)", 100.0 * rightOut / windows);
    EXPECT_GT (rightOut, windows / 10);
    EXPECT_GE (together, rightOut * 9 / 10);
    EXPECT_GE (together, leftOut * 9 / 10);
}

TEST_F (MixingBehaviour, postDelaySwitchesWithoutAStep)
{
    auto p = make ({ delay, { { "Feedback", 50 } } });
    const size_t first = preRoll + 48000, second = first + 72000;
    Stereo s (second + 72000);
    addTone (s.l, 1000.0, 0.25f);
    addTone (s.r, 1000.0, 0.25f);
    process (*p, s, 0, first, 512);
    setRaw (*p, "PostDelay", 1);
    process (*p, s, first, second, 512);
    setRaw (*p, "PostDelay", 0);
    process (*p, s, second, s.size(), 512);

    // The tone's own largest step, in each routing's steady state.
    const float own = std::max (largestStep (s.l, first - 4800, first), largestStep (s.l, second - 4800, second));
    const float worst = std::max (largestStep (s.l, first, second - 4800), largestStep (s.l, second, s.size()));
    report ("PostDelay toggles: largest step over the tone's own", worst / own);
    EXPECT_LE (worst, 2.0f * own);
}

TEST_F (MixingBehaviour, theSoundDoesNotDependOnTheHostBlockSize)
{
    struct Ramp
    {
        const char* name;
        std::initializer_list<Setting> settings;
        const char* id;
        float from, to;
        bool tone;
    };
    const Ramp ramps[] = {
        { "Flutter 0 to 100", { { "DelayOn", 0 }, { "Feedback", 0 } }, "Flutter", 0, 100, true },
        { "NoiseAmount 20 to 80 on hum", { { "DelayOn", 0 }, { "Feedback", 0 }, { "NoiseType", 4 } }, "NoiseAmount", 20, 80, false },
        { "Time 0.5 to 0.505 during an echo", { { "Feedback", 50 } }, "Time", 0.5f, 0.505f, true },
        { "Drive 0 to 100", { { "DelayOn", 0 }, { "Feedback", 0 } }, "Drive", 0, 100, true },
    };
    for (const auto& ramp : ramps)
    {
        SCOPED_TRACE (ramp.name);
        const size_t change = preRoll + 4096 * 12;
        std::vector<Stereo> renders;
        for (const int block : { 32, 4096 })
        {
            auto p = make ({ delay, ramp.settings, { { ramp.id, ramp.from } } });
            Stereo s (change + 4096 * 8);
            if (ramp.tone)
            {
                addTone (s.l, 1000.0, 0.25f, 0, preRoll + 4096);
                addTone (s.r, 1000.0, 0.25f);
                addTone (s.l, 1000.0, 0.25f, change - 4096);
            }
            process (*p, s, 0, change, block);
            setRaw (*p, ramp.id, ramp.to);
            process (*p, s, change, s.size(), block);
            renders.push_back (s);
        }

        double difference = 0.0, signal = 0.0;
        for (size_t i = preRoll; i < renders[0].size(); ++i)
        {
            const double d = renders[0].l[i] - renders[1].l[i];
            difference += d * d;
            signal += (double) renders[0].l[i] * renders[0].l[i];
        }
        char name[128];
        std::snprintf (name, sizeof (name), "%s: blocks of 4096 against 32 (dB)", ramp.name);
        report (name, dB (std::sqrt (difference / signal)));
        EXPECT_LT (dB (std::sqrt (difference / signal)), -60.0);
    }
}

TEST_F (MixingBehaviour, splicesEndWithoutAClick)
{
    auto p = make ({ delay, { { "DelayOn", 0 }, { "Feedback", 0 }, { "SpliceFreq", 2 }, { "SpliceDepth", 100 },
                              { "SplicePitch", 1 }, { "SpliceAmp", 1 } } });
    Stereo s (preRoll + 16 * 48000);
    addTone (s.l, 1000.0, 0.25f);
    addTone (s.r, 1000.0, 0.25f);
    process (*p, s, 0, s.size(), 512);

    // Three high-passes at 6 kHz take the tone (at most about 1.2 kHz in a chirp) down by 80 dB.
    // A splice starts with a jerk of the pitch, on purpose; it must end without one. A burst
    // is a start when the level falls away in the 50 ms after it.
    double worstEnd = -1000.0, worstStart = -1000.0;
    int ends = 0, starts = 0;
    for (auto* channel : { &s.l, &s.r })
    {
        std::vector<qvsp_filter_rbj_high_pass> filters (3);
        for (auto& f : filters)
        {
            f.setSampleRate ((float) rate);
            f.setFrequency (6000.0f);
        }
        std::vector<float> high (channel->size());
        for (size_t i = 0; i < channel->size(); ++i)
        {
            float x = (*channel)[i];
            for (auto& f : filters)
                x = f.process (x);
            high[i] = x;
        }
        const double level = rmsOf (*channel, preRoll, channel->size());
        bool inBurst = false;
        for (size_t i = preRoll + 4800; i + 48 + 2400 + 480 <= high.size(); i += 48)
        {
            const double burst = dB (rmsOf (high, i, i + 48) / level);
            const bool starting = rmsOf (*channel, i + 2400, i + 2400 + 480) < 0.9 * rmsOf (*channel, i - 480, i);
            (starting ? worstStart : worstEnd) = std::max (starting ? worstStart : worstEnd, burst);
            if (burst > -70.0 && ! inBurst)
                ++(starting ? starts : ends);
            inBurst = burst > -70.0;
        }
    }
    report ("splices: loudest high-frequency burst at a splice's end, below the signal (dB)", worstEnd);
    report ("splices: ends with a burst above -70 dB", ends);
    report ("splices: loudest burst at a splice's start (the pitch jerk), below the signal (dB)", worstStart);
    EXPECT_LT (worstEnd, -70.0);
    EXPECT_GT (worstStart, -100.0); // the render held splices
}

TEST_F (MixingBehaviour, highFrequenciesPassTheTapeAtEveryRate)
{
    // Clean and fully wet: a 15 kHz tone keeps its level at the common rates.
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        auto p = make ({ delay, { { "DelayOn", 0 }, { "Feedback", 0 } } }, sampleRate);
        const size_t length = (size_t) sampleRate;
        Stereo s (length);
        for (size_t i = 0; i < length; ++i)
            s.l[i] = s.r[i] = 0.25f * (float) std::sin (2.0 * pi * 15000.0 * (double) i / sampleRate);
        const Stereo input = s;
        process (*p, s, 0, s.size(), 512);
        const double gain = dB (rmsOf (s.l, length / 2, length) / rmsOf (input.l, length / 2, length));
        char name[96];
        std::snprintf (name, sizeof (name), "15 kHz through the clean tape at %g Hz (dB)", sampleRate);
        report (name, gain);
        EXPECT_NEAR (gain, 0.0, 0.5);
    }
}

TEST_F (MixingBehaviour, splicePitchAndDustSoundTheSameAtEveryRate)
{
    // Per second and in cents, as 44.1 kHz's figures give, at 96 kHz too. Each rate renders
    // 8 s of a 1 kHz tone on both sides.
    double peakCents[2] {}, dustShare[2] {};
    const double rates[] = { 44100.0, 96000.0 };
    for (int r = 0; r < 2; ++r)
    {
        const double sampleRate = rates[r];
        const size_t length = (size_t) (8 * sampleRate), start = (size_t) (0.2 * sampleRate);
        auto sine = [sampleRate] (Stereo& s)
        {
            for (size_t i = 0; i < s.size(); ++i)
                s.l[i] = s.r[i] = 0.25f * (float) std::sin (2.0 * pi * 1000.0 * (double) i / sampleRate);
        };

        // Splices as often as they come (every 0.5 s), full depth, pitch only: the highest
        // pitch from the interval between upward zero crossings.
        {
            auto p = make ({ delay, { { "DelayOn", 0 }, { "Feedback", 0 }, { "SpliceFreq", 0.5f }, { "SpliceDepth", 100 },
                                      { "SplicePitch", 1 }, { "SpliceAmp", 0 } } }, sampleRate);
            Stereo s (length);
            sine (s);
            process (*p, s, 0, s.size(), 512);
            for (const auto* channel : { &s.l, &s.r })
            {
                double lastCrossing = -1.0;
                for (size_t i = start; i < length; ++i)
                {
                    const float a = (*channel)[i - 1], b = (*channel)[i];
                    if (a < 0.0f && b >= 0.0f)
                    {
                        const double crossing = (double) (i - 1) + a / (a - b);
                        if (lastCrossing > 0.0)
                            peakCents[r] = std::max (peakCents[r], 1200.0 * std::log2 (sampleRate / (crossing - lastCrossing) / 1000.0));
                        lastCrossing = crossing;
                    }
                }
            }
        }

        // Dust at 50: the share of 10 ms the right channel spends below half its level.
        {
            auto p = make ({ delay, { { "DelayOn", 0 }, { "Feedback", 0 }, { "NoiseType", 2 }, { "NoiseAmount", 50 } } }, sampleRate);
            Stereo s (length);
            sine (s);
            process (*p, s, 0, s.size(), 512);
            const size_t window = (size_t) (0.01 * sampleRate);
            int windows = 0, out = 0;
            for (size_t i = start; i + window <= length; i += window, ++windows)
                out += rmsOf (s.r, i, i + window) < 0.5 * 0.25 / std::sqrt (2.0);
            dustShare[r] = (double) out / windows;
        }
    }
    std::printf ("[ measured ] splice pitch peak: %+.0f cents at 44.1 kHz, %+.0f cents at 96 kHz\n", peakCents[0], peakCents[1]);
    std::printf ("[ measured ] dust at 50: signal out %.0f %% of the time at 44.1 kHz, %.0f %% at 96 kHz\n",
                 100.0 * dustShare[0], 100.0 * dustShare[1]);
    EXPECT_GT (peakCents[0], 100.0);
    EXPECT_NEAR (peakCents[1] / peakCents[0], 1.0, 0.1);
    EXPECT_GT (dustShare[0], 0.05);
    EXPECT_NEAR (dustShare[1] / dustShare[0], 1.0, 0.1);
}

TEST_F (MixingBehaviour, theTopOctaveHardlyMovesWithTheWow)
{
    // 15 kHz at 44.1 kHz with the wow's start-up setting (25): the read point sweeps through
    // every fraction of a sample; the level, 5 ms at a time, stays within a few dB.
    const double sampleRate = 44100.0;
    auto p = make ({ delay, { { "DelayOn", 0 }, { "Feedback", 0 }, { "Wow", 25 } } }, sampleRate);
    const size_t length = (size_t) (4 * sampleRate);
    Stereo s (length);
    for (size_t i = 0; i < length; ++i)
        s.l[i] = s.r[i] = 0.25f * (float) std::sin (2.0 * pi * 15000.0 * (double) i / sampleRate);
    process (*p, s, 0, s.size(), 512);
    double lowest = 100.0, highest = -100.0;
    const size_t window = 220;
    for (size_t i = (size_t) (0.1 * sampleRate); i + window <= length; i += window)
    {
        const double level = dB (rmsOf (s.l, i, i + window) / (0.25 / std::sqrt (2.0)));
        lowest = std::min (lowest, level);
        highest = std::max (highest, level);
    }
    std::printf ("[ measured ] 15 kHz at 44.1 kHz with Wow 25: %.1f to %.1f dB\n", lowest, highest);
    EXPECT_GT (lowest, -4.0);
    EXPECT_LT (highest, 0.5);
}

TEST_F (MixingBehaviour, transportStopClearsTheEchoesWithoutAStep)
{
    const struct { const char* name; float mix; } rows[] = { { "Mix 0", 0 }, { "Mix 100", 100 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto p = make ({ delay, { { "Feedback", 50 }, { "Mix", row.mix } } });
        TestPlayHead head;
        p->setPlayHead (&head);
        const size_t stop = preRoll + 48000;
        Stereo s (stop + 24000);
        addTone (s.l, 1000.0, 0.25f);
        addTone (s.r, 1000.0, 0.25f);
        process (*p, s, 0, stop, 512);
        head.playing = false;
        process (*p, s, stop, s.size(), 512);
        p->setPlayHead (nullptr);

        // The tone's own largest step, with its echoes and, once they are gone, alone.
        const float own = std::max (largestStep (s.l, stop - 4800, stop), largestStep (s.l, stop + 2400, stop + 7200));
        const float worst = largestStep (s.l, stop, s.size());
        char name[96];
        std::snprintf (name, sizeof (name), "transport stop, %s: largest step over the tone's own", row.name);
        report (name, worst / own);
        EXPECT_LE (worst, 2.0f * own);

        if (row.mix == 0)
        {
            // The dry sound runs on through the stop.
            const double before = rmsOf (s.l, stop - 960, stop), after = rmsOf (s.l, stop, stop + 960);
            report ("transport stop, Mix 0: level of the 20 ms after it (dB)", dB (after / before));
            EXPECT_NEAR (dB (after / before), 0.0, 0.2);
        }
    }
}

} // namespace mixingBehaviourTest
