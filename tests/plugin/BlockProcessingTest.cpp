#include <gtest/gtest.h>

#include "common/ProcessorDriving.h"
#include "common/ProcessorInsides.h"
#include "common/TempHome.h"
#include "plugin/FactoryPresets.h"
#include "plugin/VellomarAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace blockProcessingTest
{
using namespace ProcessorDriving;

constexpr double pi = 3.14159265358979323846;

// Settings under which the tape is transparent and time-exact: no drive, no wow or flutter, no
// splices (depth 0 leaves level and delay alone; both switches off as well), no noise, flat tone.
const std::initializer_list<Setting> cleanTape {
    { "Drive", 0 }, { "Flutter", 0 }, { "Wow", 0 }, { "Tone", 0 }, { "NoiseAmount", 0 },
    { "SpliceDepth", 0 }, { "SplicePitch", 0 }, { "SpliceAmp", 0 },
};

// A 10 ms Hann-windowed 1 kHz burst at 44.1 kHz: short against the echo spacing, and far enough
// above 15 Hz and below the tape's interpolation loss that each pass keeps its level.
constexpr int burstLength = 441;

void addBurst (std::vector<float>& x, size_t at, float amplitude)
{
    for (int i = 0; i < burstLength; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * pi * i / (burstLength - 1));
        x[at + (size_t) i] += amplitude * (float) (window * std::sin (2.0 * pi * 1000.0 * i / 44100.0));
    }
}

// Peak magnitude in the window that holds a burst starting near `start`.
float burstPeak (const std::vector<float>& x, size_t start)
{
    float peak = 0.0f;
    for (size_t i = start - 300; i < start + burstLength + 300 && i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

float peakOf (const std::vector<float>& x, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < to; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

double meanOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i];
    return sum / (double) (to - from);
}

double rmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        return info;
    }

    bool hasPosition = true;
    bool playing = false;
    juce::Optional<double> bpm;
};

// Processors start from the parameter defaults: the factory set is installed once, then the
// user's start-up preset is removed.
struct BlockProcessing : ::testing::Test
{
    BlockProcessing()
    {
        VellomarAudioProcessor installer;
        home.presetRoot().getChildFile (FactoryPresets::startUpPreset).deleteFile();
    }

    // A processor with the clean tape, the given settings, prepared at the given rate. Settings
    // made before the prepare step are where the smoothers start.
    std::unique_ptr<VellomarAudioProcessor> make (std::initializer_list<Setting> settings,
                                                  double sampleRate = 44100.0, int maximumBlock = 512)
    {
        auto p = std::make_unique<VellomarAudioProcessor>();
        for (const auto& s : cleanTape)
            setRaw (*p, s.id, s.value);
        for (const auto& s : settings)
            setRaw (*p, s.id, s.value);
        p->prepareToPlay (sampleRate, maximumBlock);
        return p;
    }

    TempHome home;
};

// The delay ramps in from zero after the first prepare step (80 ms): bursts start after it.
constexpr size_t preRoll = 4096;

//==============================================================================
TEST_F (BlockProcessing, mixZeroGivesTheInputDelayedByTheTapeLatency)
{
    const struct { double rate; int factor; int nominal; } rows[] = {
        { 44100.0, 1, 662 }, { 48000.0, 1, 720 }, { 44100.0, 2, 662 }, { 96000.0, 4, 1440 },
        // Longer than 8192 samples: the dry path grows to the tape's latency at such rates.
        { 768000.0, 1, 11520 }, { 705600.0, 2, 10584 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " Hz, factor " << row.factor);
        auto p = make ({ { "Mix", 0 }, { "NoiseAmount", 50 } }, row.rate, 512);
        p->setOversamplingFactor (row.factor);

        // The host hears of the whole tape delay, the same at every factor, and the dry path
        // waits for as long.
        const int reported = p->getLatencySamples();
        EXPECT_EQ (reported, row.nominal + qvsp_tape_hysteresis::longestOversamplerLatency());
        const int latency = reported;

        juce::Random random (7);
        Stereo s ((size_t) std::max (8192, latency + 4096));
        for (size_t i = 0; i < s.size(); ++i)
        {
            s.l[i] = random.nextFloat() - 0.5f;
            s.r[i] = random.nextFloat() - 0.5f;
        }
        const Stereo input = s;

        juce::MidiBuffer midi;
        for (size_t pos = 0; pos < s.size();)
        {
            const int n = (int) std::min<size_t> ((size_t) 1 + (size_t) random.nextInt (512), s.size() - pos);
            float* channels[] = { s.l.data() + pos, s.r.data() + pos };
            juce::AudioBuffer<float> buffer (channels, 2, n);
            p->processBlock (buffer, midi);
            pos += (size_t) n;
        }

        int mismatches = 0;
        for (size_t i = 0; i < s.size(); ++i)
        {
            const float expectedL = i < (size_t) latency ? 0.0f : input.l[i - (size_t) latency];
            const float expectedR = i < (size_t) latency ? 0.0f : input.r[i - (size_t) latency];
            mismatches += (s.l[i] != expectedL) + (s.r[i] != expectedR);
        }
        EXPECT_EQ (mismatches, 0);
    }
}

TEST_F (BlockProcessing, bypassPassesTheInputWhileTheDelayKeepsRunning)
{
    const std::initializer_list<Setting> settings { { "Feedback", 60 }, { "Time", timeFor (0.1) } };
    auto bypassed = make (settings);
    auto reference = make (settings);
    // Prepared again after Bypass is on, so the bypass starts fully on; both alike, so the delay
    // ramps of the two instances match.
    setRaw (*bypassed, "Bypass", 1);
    bypassed->prepareToPlay (44100.0, 512);
    reference->prepareToPlay (44100.0, 512);

    Stereo s (preRoll + 4 * 4410);
    juce::Random random (3);
    for (size_t i = preRoll; i < preRoll + 256; ++i)
    {
        s.l[i] = random.nextFloat() - 0.5f;
        s.r[i] = random.nextFloat() - 0.5f;
    }
    const Stereo input = s;
    Stereo r = s;

    // Bypassed: the input, sample for sample, as late as the latency the host compensates.
    const size_t switchOff = preRoll + 1024;
    process (*bypassed, s, 0, switchOff, 256);
    process (*reference, r, 0, switchOff, 256);
    const size_t latency = (size_t) bypassed->getLatencySamples();
    for (size_t i = 0; i < switchOff; ++i)
    {
        ASSERT_EQ (s.l[i], i < latency ? 0.0f : input.l[i - latency]) << i;
        ASSERT_EQ (s.r[i], i < latency ? 0.0f : input.r[i - latency]) << i;
    }

    // Bypass off: after its 50 ms ramp the output is exactly what an instance that was never
    // bypassed gives, including the echo that was under way.
    setRaw (*bypassed, "Bypass", 0);
    process (*bypassed, s, switchOff, s.size(), 256);
    process (*reference, r, switchOff, r.size(), 256);

    const size_t rampEnd = switchOff + 2205;
    for (size_t i = rampEnd; i < s.size(); ++i)
    {
        ASSERT_NEAR (s.l[i], r.l[i], 1e-7f) << i;
        ASSERT_NEAR (s.r[i], r.r[i], 1e-7f) << i;
    }
    EXPECT_GT (peakOf (s.l, preRoll + 4410 - 200, preRoll + 4410 + 600), 0.1f);
    EXPECT_GT (peakOf (s.r, preRoll + 4410 - 200, preRoll + 4410 + 600), 0.1f);
}

TEST_F (BlockProcessing, postDelayWithFullWidthPingPongsStartingRight)
{
    auto p = make ({ { "PostDelay", 1 }, { "Width", 100 }, { "Feedback", 60 }, { "Time", timeFor (0.1) } });

    Stereo s (preRoll + 5 * 4410);
    addBurst (s.l, preRoll, 0.5f);
    addBurst (s.r, preRoll, 0.5f);
    process (*p, s, 0, s.size(), 256);

    // With the tape after the delay there is no direct sound.
    EXPECT_LT (burstPeak (s.l, preRoll + 662), 1e-5f);
    EXPECT_LT (burstPeak (s.r, preRoll + 662), 1e-5f);

    for (int k = 1; k <= 4; ++k)
    {
        const size_t at = preRoll + (size_t) k * 4410;
        const float heard = burstPeak (k % 2 == 1 ? s.r : s.l, at);
        const float other = burstPeak (k % 2 == 1 ? s.l : s.r, at);
        EXPECT_GT (heard, 0.5f * 0.5f * std::pow (0.6f, (float) (k - 1))) << "echo " << k;
        EXPECT_LT (other, 1e-4f * heard) << "echo " << k;
    }
}

TEST_F (BlockProcessing, tapeBeforeTheDelayWithNoWidthKeepsTheSidesApart)
{
    for (const bool leftIn : { true, false })
    {
        SCOPED_TRACE (leftIn ? "left in" : "right in");
        auto p = make ({ { "Width", 0 }, { "Feedback", 60 }, { "Time", timeFor (0.1) } });

        Stereo s (preRoll + 4 * 4410);
        addBurst (leftIn ? s.l : s.r, preRoll, 0.5f);
        process (*p, s, 0, s.size(), 256);

        const auto& fed = leftIn ? s.l : s.r;
        const auto& quiet = leftIn ? s.r : s.l;

        EXPECT_GT (burstPeak (fed, preRoll + 662), 0.45f); // the direct tape sound
        for (int k = 1; k <= 3; ++k)
            EXPECT_GT (burstPeak (fed, preRoll + (size_t) k * 4410), 0.5f * 0.5f * std::pow (0.6f, (float) (k - 1)))
                << "echo " << k;

        EXPECT_LT (peakOf (quiet, 0, quiet.size()), 1e-6f);
    }
}

TEST_F (BlockProcessing, delayOffLetsEchoesDecayByTheFeedbackAndStartsNoNewOnes)
{
    const float feedback = 0.5f;
    auto p = make ({ { "Feedback", feedback * 100 }, { "Time", timeFor (0.1) } });

    Stereo s (preRoll + 5 * 4410);
    addBurst (s.l, preRoll, 0.5f);
    const size_t secondBurst = preRoll + 2205; // half-way between two echoes of the first
    addBurst (s.l, secondBurst, 0.5f);

    // The first burst is in the delay; DelayOn goes off (10 ms ramp) before the second arrives.
    const size_t off = preRoll + 1200;
    process (*p, s, 0, off, 256);
    setRaw (*p, "DelayOn", 0);
    process (*p, s, off, s.size(), 256);

    float previous = burstPeak (s.l, preRoll + 4410);
    EXPECT_GT (previous, 0.4f);
    for (int k = 2; k <= 4; ++k)
    {
        const float echo = burstPeak (s.l, preRoll + (size_t) k * 4410);
        EXPECT_NEAR (echo / previous, feedback, 0.05f) << "echo " << k;
        previous = echo;
    }

    // The second burst is heard directly but never repeated.
    EXPECT_GT (burstPeak (s.l, secondBurst + 662), 0.45f);
    for (int k = 1; k <= 3; ++k)
        EXPECT_LT (burstPeak (s.l, secondBurst + (size_t) k * 4410), 1e-3f) << "echo " << k;
}

TEST_F (BlockProcessing, fullFeedbackStaysBoundedAndFreeOfDc)
{
    for (const bool post : { false, true })
    {
        SCOPED_TRACE (post ? "tape after the delay" : "tape before the delay");
        auto p = make ({ { "Feedback", 100 }, { "PostDelay", post ? 1.0f : 0.0f }, { "Time", timeFor (0.1) } });
        const ProcessorInsides insides (*p);

        // Full-scale noise riding on a DC offset for half a second, then silence.
        const size_t loud = 22050, total = 22050 + 3 * 44100;
        Stereo s (total);
        juce::Random random (11);
        for (size_t i = 0; i < loud; ++i)
        {
            s.l[i] = 0.4f + 0.6f * (2.0f * random.nextFloat() - 1.0f);
            s.r[i] = 0.4f + 0.6f * (2.0f * random.nextFloat() - 1.0f);
        }

        float largestFeedback = 0.0f;
        for (size_t pos = 0; pos < total; pos += 256)
        {
            process (*p, s, pos, std::min (total, pos + 256), 256);
            largestFeedback = std::max ({ largestFeedback, std::abs (insides.feedbackL), std::abs (insides.feedbackR) });
        }

        EXPECT_LT (largestFeedback, 1.5f);
        for (const auto* x : { &s.l, &s.r })
        {
            for (float v : *x)
                ASSERT_TRUE (std::isfinite (v));
            EXPECT_LT (peakOf (*x, 0, total), 4.0f);

            // Long after the input stopped the loop still rings, without an offset. The tape
            // inverts, so an offset left in the loop would flip sign with every pass: look at
            // windows of one pass.
            const size_t from = total - 44100;
            const double rms = rmsOf (*x, from, total);
            EXPECT_GT (rms, 0.02);
            double worstMean = 0.0;
            for (size_t w = from; w + 4410 <= total; w += 1000)
                worstMean = std::max (worstMean, std::abs (meanOf (*x, w, w + 4410)));
            EXPECT_LT (worstMean, 0.1 * rms);
        }
    }
}

TEST_F (BlockProcessing, gateGlidesTheNoiseGainWithATenMillisecondTimeConstant)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        auto p = make ({ { "Gated", 1 } }, rate, 4096);
        const ProcessorInsides insides (*p);
        const auto tau = (size_t) std::lround (0.01 * rate);

        // Silence: 1 → 0.1 along 0.1 + 0.9·exp(−t/10 ms).
        Stereo s (10 * tau);
        size_t done = 0;
        for (const size_t until : { tau, 2 * tau, 5 * tau, 10 * tau })
        {
            process (*p, s, done, until, 256);
            done = until;
            EXPECT_NEAR (insides.gateGain, 0.1 + 0.9 * std::exp (-(double) until / (double) tau), 2e-3) << until;
        }

        // Above −40 dBFS on the left it glides back to 1 the same way, once the 5 ms envelope
        // has risen past 0.01 (for a steady 0.05 from silence: after ln(1/0.8)·5 ms ≈ 1.1 ms).
        Stereo open (10 * tau);
        std::fill (open.l.begin(), open.l.end(), 0.05f);
        const auto crossing = (size_t) std::ceil (-std::log (0.8) * 0.005 * rate);
        process (*p, open, 0, crossing + tau, 256);
        EXPECT_NEAR (insides.gateGain, 1.0 - 0.9 * std::exp (-1.0), 5e-3);
        process (*p, open, crossing + tau, open.size(), 256);
        EXPECT_GT (insides.gateGain, 0.999f);

        // Below −40 dBFS the gain goes down all the same; the right input does not open it.
        auto low = make ({ { "Gated", 1 } }, rate, 4096);
        Stereo quiet (10 * tau);
        std::fill (quiet.l.begin(), quiet.l.end(), 0.009f);
        std::fill (quiet.r.begin(), quiet.r.end(), 0.5f);
        process (*low, quiet, 0, quiet.size(), 256);
        EXPECT_NEAR (ProcessorInsides (*low).gateGain, 0.1f, 1e-3f);
    }

    // Gated off: the gain stays at 1 whatever the input.
    auto ungated = make ({});
    Stereo s (4410);
    process (*ungated, s, 0, s.size(), 256);
    EXPECT_EQ (ProcessorInsides (*ungated).gateGain, 1.0f);
}

TEST_F (BlockProcessing, gatedNoiseIsTwentyDecibelsDownInSilence)
{
    const std::initializer_list<Setting> settings { { "NoiseType", 6 }, { "NoiseAmount", 100 }, { "Feedback", 0 } };
    auto open = make (settings);
    auto gated = make (settings);
    setRaw (*gated, "Gated", 1);

    Stereo a (44100), b (44100);
    process (*open, a, 0, a.size(), 256);
    process (*gated, b, 0, b.size(), 256);

    // White noise of the same level, from different seeds: compare levels, not samples.
    const double ratio = rmsOf (b.l, 8820, 44100) / rmsOf (a.l, 8820, 44100);
    EXPECT_NEAR (ratio, 0.1, 0.01);
    EXPECT_GT (rmsOf (a.l, 8820, 44100), 0.1);
}

TEST_F (BlockProcessing, transportStopClearsTheEchoesAtOnce)
{
    enum State { playing, stopped, noPosition, noHead };
    const struct { const char* name; State before, between, after; bool cleared; } rows[] = {
        { "playing, then stopped", playing, playing, stopped, true },
        { "stopped throughout", stopped, stopped, stopped, false },
        { "stopped, then playing", stopped, stopped, playing, false },
        { "no play head", noHead, noHead, noHead, false },
        { "playing, no position, stopped", playing, noPosition, stopped, true },
        { "playing, then the play head goes away", playing, noHead, noHead, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto p = make ({ { "Feedback", 60 }, { "Time", timeFor (0.1) } });
        TestPlayHead head;
        auto apply = [&] (State state)
        {
            head.playing = state == playing;
            head.hasPosition = state != noPosition;
            p->setPlayHead (state == noHead ? nullptr : &head);
        };

        Stereo s (preRoll + 4 * 4410);
        addBurst (s.l, preRoll, 0.5f);
        addBurst (s.r, preRoll, 0.5f);

        // The transport changes between the first echo and the second.
        const size_t change = preRoll + 4410 + 1500;
        apply (row.before);
        process (*p, s, 0, change, 256);
        apply (row.between);
        process (*p, s, change, change + 128, 256);
        apply (row.after);
        process (*p, s, change + 128, s.size(), 256);

        EXPECT_GT (burstPeak (s.l, preRoll + 4410), 0.4f);
        for (int k = 2; k <= 3; ++k)
        {
            const float echo = std::max (burstPeak (s.l, preRoll + (size_t) k * 4410), burstPeak (s.r, preRoll + (size_t) k * 4410));
            if (row.cleared)
                EXPECT_LT (echo, 1e-6f) << "echo " << k;
            else
                EXPECT_GT (echo, 0.5f * 0.5f * std::pow (0.6f, (float) (k - 1))) << "echo " << k;
        }
        p->setPlayHead (nullptr);
    }
}

TEST_F (BlockProcessing, transportStopDuringAnEchoLeavesNothingInTheLoop)
{
    // Stopped part-way through the first echo, while it is feeding back: what came out before
    // the stop must not come round again. The echo fades out over 10 ms before the loop is
    // cleared (at most one 32-sample sub-block later). The feedback high-pass keeps its history
    // through the clearing, which leaves a faint low thump (about -50 dB) in the loop; nothing more.
    for (const size_t into : { 230, 358 })
    {
        SCOPED_TRACE (into);
        auto p = make ({ { "Feedback", 60 }, { "Time", timeFor (0.1) } });
        TestPlayHead head;
        head.playing = true;
        p->setPlayHead (&head);

        Stereo s (preRoll + 4 * 4410);
        addBurst (s.l, preRoll, 0.5f);
        addBurst (s.r, preRoll, 0.5f);

        const size_t stop = preRoll + 4410 + into;
        process (*p, s, 0, stop, 256);
        head.playing = false;
        process (*p, s, stop, s.size(), 256);

        const float echo = peakOf (s.l, preRoll + 4410, stop);
        EXPECT_GT (echo, 0.2f);
        const size_t cleared = stop + 441 + 32;
        EXPECT_LT (peakOf (s.l, cleared, s.size()), 0.01f * echo);
        EXPECT_LT (peakOf (s.r, cleared, s.size()), 0.01f * echo);
        // The fade-out: falling from the echo's level, not cut.
        EXPECT_GT (peakOf (s.l, stop, stop + 100), 0.1f * echo);
        p->setPlayHead (nullptr);
    }
}

TEST_F (BlockProcessing, hostTempoIsKeptAndAZeroTempoIgnoredByTheDelay)
{
    auto p = make ({});
    const ProcessorInsides insides (*p);
    TestPlayHead head;
    p->setPlayHead (&head);
    Stereo s (64);

    EXPECT_EQ (insides.hostBpm, 120.0);
    head.bpm = 90.0;
    process (*p, s, 0, 32, 256);
    EXPECT_EQ (insides.hostBpm, 90.0);
    EXPECT_EQ (insides.tapeDelay.getBpm(), 90.0);

    head.bpm = 0.0;
    process (*p, s, 32, 64, 256);
    EXPECT_EQ (insides.hostBpm, 0.0);
    EXPECT_EQ (insides.tapeDelay.getBpm(), 90.0);

    // A position without a tempo leaves the last one.
    head.bpm = {};
    process (*p, s, 0, 32, 256);
    EXPECT_EQ (insides.hostBpm, 0.0);
    p->setPlayHead (nullptr);
}

TEST_F (BlockProcessing, syncedDelayFollowsTheHostTempo)
{
    // Time 0 synced is a thirty-second note: 0.0625 s at 120 bpm, 0.083333 s at 90 bpm; the
    // delay is that less the 722-sample tape latency (15 ms and the largest oversampler's 60).
    auto p = make ({ { "Time", 0 } });
    const ProcessorInsides insides (*p);
    TestPlayHead head;
    p->setPlayHead (&head);
    Stereo s (256);

    setRaw (*p, "Sync", 1);
    head.bpm = 120.0;
    process (*p, s, 0, 128, 256);
    EXPECT_NEAR (insides.tapeDelay.getTargetDelay(), 0.0625 * 44100.0 - 722.0, 0.01);

    head.bpm = 90.0;
    process (*p, s, 128, 256, 256);
    EXPECT_NEAR (insides.tapeDelay.getTargetDelay(), 60.0 / 90.0 / 8.0 * 44100.0 - 722.0, 0.01);

    setRaw (*p, "Sync", 0);
    process (*p, s, 0, 128, 256);
    EXPECT_NEAR (insides.tapeDelay.getTargetDelay(), 0.02 * 44100.0 - 722.0, 0.01);
    p->setPlayHead (nullptr);
}

TEST_F (BlockProcessing, noiseTypeChangeStartsAFiveMillisecondCrossfadeAtTheNextBlock)
{
    for (const auto& [rate, fadeSamples] : { std::pair { 44100.0, 220 }, { 48000.0, 240 } })
    {
        SCOPED_TRACE (rate);
        auto p = make ({ { "NoiseAmount", 50 } }, rate, 512);
        const ProcessorInsides insides (*p);
        Stereo s ((size_t) fadeSamples + 64);
        process (*p, s, 0, 32, 256);
        ASSERT_EQ (insides.noise.getActive(), 0);

        setRaw (*p, "NoiseType", 6);
        EXPECT_EQ (insides.noiseType.load(), 6);
        EXPECT_FALSE (insides.noise.isCrossfading()); // nothing happens until the next block

        process (*p, s, 32, 33, 256);
        EXPECT_TRUE (insides.noise.isCrossfading());
        process (*p, s, 33, 32 + (size_t) fadeSamples - 1, 256);
        EXPECT_TRUE (insides.noise.isCrossfading());
        EXPECT_EQ (insides.noise.getActive(), 0);
        process (*p, s, 32 + (size_t) fadeSamples - 1, 32 + (size_t) fadeSamples, 256);
        EXPECT_FALSE (insides.noise.isCrossfading());
        EXPECT_EQ (insides.noise.getActive(), 1);
    }
}

TEST_F (BlockProcessing, monoBuffersAreProcessedAsTheLeftOfAStereoPair)
{
    for (const bool post : { false, true })
    {
        SCOPED_TRACE (post ? "tape after the delay" : "tape before the delay");
        const std::initializer_list<Setting> settings { { "PostDelay", post ? 1.0f : 0.0f }, { "Width", 50 },
                                                        { "Feedback", 60 }, { "Time", timeFor (0.05) }, { "Mix", 70 } };
        auto mono = make (settings);
        auto stereo = make (settings);

        Stereo s (preRoll + 4 * 2205);
        addBurst (s.l, preRoll, 0.5f);
        s.r = s.l;
        std::vector<float> m = s.l;

        process (*stereo, s, 0, s.size(), 256);
        juce::MidiBuffer midi;
        for (size_t pos = 0; pos < m.size(); pos += 300)
        {
            const int n = (int) std::min<size_t> (300, m.size() - pos);
            float* channels[] = { m.data() + pos };
            juce::AudioBuffer<float> buffer (channels, 1, n);
            mono->processBlock (buffer, midi);
        }

        for (size_t i = 0; i < m.size(); ++i)
            ASSERT_NEAR (m[i], s.l[i], 1e-6f) << i;
        EXPECT_GT (burstPeak (m, preRoll + 2205), 0.05f);
    }
}

TEST_F (BlockProcessing, outputStaysFiniteUnderRandomAutomationAndBlockSizes)
{
    const struct { double rate; int factor; } rows[] = { { 44100.0, 2 }, { 48000.0, 4 }, { 96000.0, 1 }, { 192000.0, 2 } };
    for (const auto& [rate, factor] : rows)
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, factor " << factor);
        auto p = std::make_unique<VellomarAudioProcessor>();
        p->prepareToPlay (rate, 4096);
        p->setOversamplingFactor (factor);
        juce::Random random ((juce::int64) rate);

        const auto loud = (size_t) (0.3 * rate), total = loud + (size_t) (0.3 * rate);
        Stereo s (total);
        for (size_t i = 0; i < loud; ++i)
        {
            s.l[i] = 2.0f * random.nextFloat() - 1.0f;
            s.r[i] = random.nextBool() ? 1.0f : -1.0f;
        }

        juce::MidiBuffer midi;
        auto& parameters = p->getParameters();
        for (size_t pos = 0; pos < total;)
        {
            for (int k = 0; k < 3; ++k)
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());

            // Now and then an empty block.
            const int n = random.nextInt (20) == 0 ? 0 : (int) std::min<size_t> ((size_t) 1 + (size_t) random.nextInt (4096), total - pos);
            float* channels[] = { s.l.data() + pos, s.r.data() + pos };
            juce::AudioBuffer<float> buffer (channels, 2, n);
            p->processBlock (buffer, midi);

            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (std::isfinite (channels[0][i]) && std::isfinite (channels[1][i])) << pos + (size_t) i;
                if (pos + (size_t) i >= loud)
                {
                    ASSERT_NE (std::fpclassify (channels[0][i]), FP_SUBNORMAL) << pos + (size_t) i;
                    ASSERT_NE (std::fpclassify (channels[1][i]), FP_SUBNORMAL) << pos + (size_t) i;
                }
            }
            pos += (size_t) n;
        }
    }
}

TEST_F (BlockProcessing, longSilenceLeavesNoDenormals)
{
    // The gate's 100 ms release takes its envelope from full scale to the denormal range in
    // about nine seconds of silence; the whole block runs with denormals flushed.
    auto p = std::make_unique<VellomarAudioProcessor>();
    const ProcessorInsides insides (*p);
    p->prepareToPlay (44100.0, 4096);

    const size_t loud = 8820, total = loud + 10 * 44100;
    Stereo s (total);
    juce::Random random (5);
    for (size_t i = 0; i < loud; ++i)
    {
        s.l[i] = 2.0f * random.nextFloat() - 1.0f;
        s.r[i] = 2.0f * random.nextFloat() - 1.0f;
    }

    auto isDenormal = [] (float x) { return std::fpclassify (x) == FP_SUBNORMAL; };
    for (size_t pos = 0; pos < total; pos += 4096)
    {
        const size_t end = std::min (total, pos + 4096);
        process (*p, s, pos, end, 4096);
        ASSERT_FALSE (isDenormal (insides.gateEnvelope) || isDenormal (insides.gateGain)) << pos;
        ASSERT_FALSE (isDenormal (insides.feedbackL) || isDenormal (insides.feedbackR)) << pos;
        for (size_t i = pos; i < end; ++i)
            ASSERT_FALSE (isDenormal (s.l[i]) || isDenormal (s.r[i])) << i;
    }
    EXPECT_EQ (insides.gateEnvelope, 0.0f);
}

} // namespace blockProcessingTest
