/*
 * Tests the processor's runtime core from a known start: parameter defaults, how parameter changes
 * reach atomics and smoothers, the ramp lengths derived in prepareToPlay, the accepted bus layouts
 * and oversampling factors, and the tail length computed from delay time and feedback.
 * DefaultsFixture first builds a processor that installs the factory presets, deletes the start-up
 * preset, and then builds the processor under test, so that processor starts from the layout
 * defaults. ProcessorInsides reaches private members, so tests read smoothers, flags and the
 * listener directly.
 */
#include <gtest/gtest.h>

#include "common/ProcessorInsides.h"
#include "common/TempHome.h"
#include "plugin/FactoryPresets.h"
#include "plugin/VellomarAudioProcessor.h"

#include <cmath>
#include <limits>

namespace processorCoreTest
{
// A processor that starts from the parameter defaults: the factory set is installed but the
// user's start-up preset has been removed.
struct DefaultsFixture : ::testing::Test
{
    // Order matters here. The installer must run before the deletion, and the marker file stays in
    // place, so the second processor starts without a start-up preset and keeps the defaults.
    DefaultsFixture()
    {
        VellomarAudioProcessor installer;
        home.presetRoot().getChildFile (FactoryPresets::startUpPreset).deleteFile();
        processor = std::make_unique<VellomarAudioProcessor>();
    }

    // Converts a plain value to normalised and notifies listeners, taking the same path as a host
    // edit.
    void setRaw (const char* id, float value)
    {
        auto* p = processor->getParameterState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Declared before the processor, so the processor is destroyed first while the temporary home
    // still exists.
    TempHome home;
    std::unique_ptr<VellomarAudioProcessor> processor;
};

TEST_F (DefaultsFixture, freshProcessorStartsAtParameterDefaults)
{
    auto& p = *processor;
    ProcessorInsides insides (p);
    EXPECT_EQ (p.getCurrentPresetName(), "- Init -");
    EXPECT_EQ (p.getName(), "Vellomar");
    EXPECT_EQ (p.getLatencySamples(), 0);
    // Echoes of 20 ms at 35 % feedback fall 60 dB in 7.58 passes; the tape adds its 40 ms.
    EXPECT_NEAR (p.getTailLengthSeconds(), 0.02 * 7.58 + 0.04, 0.001);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());

    // Smoothers hold scaled values: percentages divided by 100, Tone's −100..100 likewise, and
    // Time as its normalised value of 0.02.
    const struct { LinearSmoother& s; float value; } smoothers[] = {
        { insides.driveSmoother, 0.30f }, { insides.flutterSmoother, 0.25f }, { insides.wowSmoother, 0.25f },
        { insides.toneSmoother, 0.0f }, { insides.feedbackSmoother, 0.35f }, { insides.widthSmoother, 0.0f },
        { insides.mixSmoother, 1.0f }, { insides.noiseAmountSmoother, 0.10f }, { insides.timeSmoother, 0.02f },
    };
    for (const auto& s : smoothers)
    {
        EXPECT_NEAR (s.s.current, s.value, 1e-6);
        // Equal current and target mean no ramp is pending at start.
        EXPECT_NEAR (s.s.target, s.value, 1e-6);
    }
    EXPECT_TRUE (insides.delayOn.load());
    EXPECT_FALSE (insides.gated.load());
    EXPECT_FALSE (insides.postDelay.load());
    EXPECT_EQ (insides.noiseType.load(), 0);
    EXPECT_EQ (insides.outputFadeTarget.load(), 1.0f);
    EXPECT_EQ (insides.bypassTarget.load(), 0.0f);

    const struct { const char* id; float value; } raw[] = {
        { "Drive", 30 }, { "Flutter", 25 }, { "Wow", 25 }, { "Tone", 0 }, { "Feedback", 35 }, { "Width", 0 },
        { "NoiseType", 0 }, { "NoiseAmount", 10 }, { "Mix", 100 }, { "SpliceFreq", 0.5f }, { "SpliceDepth", 100 },
        { "Sync", 0 }, { "Gated", 0 }, { "Bypass", 0 }, { "PostDelay", 0 }, { "SplicePitch", 1 }, { "SpliceAmp", 1 },
        { "DelayOn", 1 }, { "Time", 0.02f },
    };
    for (const auto& r : raw)
        EXPECT_NEAR (p.getParameterState().getRawParameterValue (r.id)->load(), r.value, 1e-5) << r.id;

    // The cached raw-value pointers line up with the parameter table order and point at the
    // state's own atomics.
    for (size_t i = 0; i < insides.rawParameterValues.size(); ++i)
        EXPECT_EQ (insides.rawParameterValues[i], p.getParameterState().getRawParameterValue (parameterIds[i].idString));
}

TEST_F (DefaultsFixture, listenerThresholdsAndConversions)
{
    auto& p = *processor;
    ProcessorInsides insides (p);
    // Switch-like parameters turn on only strictly above 0.5.
    insides.parameterChanged ("Bypass", 0.5f);
    EXPECT_EQ (insides.bypassTarget.load(), 0.0f);
    insides.parameterChanged ("Bypass", 0.5001f);
    EXPECT_EQ (insides.bypassTarget.load(), 1.0f);

    insides.parameterChanged ("NoiseType", 8.0f);
    EXPECT_EQ (insides.noiseType.load(), 8);
    insides.parameterChanged ("NoiseType", 3.9f);
    // The noise type is truncated, so 3.9 selects 3.
    EXPECT_EQ (insides.noiseType.load(), 3);

    const struct { const char* id; std::atomic<bool>& flag; } flags[] = {
        { "Gated", insides.gated }, { "PostDelay", insides.postDelay }, { "DelayOn", insides.delayOn },
    };
    for (const auto& f : flags)
    {
        insides.parameterChanged (f.id, 0.5f);
        EXPECT_FALSE (f.flag.load()) << f.id;
        insides.parameterChanged (f.id, 0.5001f);
        EXPECT_TRUE (f.flag.load()) << f.id;
    }

    // Unknown ids are ignored; targets reach the smoothers at the next block.
    insides.parameterChanged ("Nonsense", 1.0f);
    insides.parameterChanged ("Feedback", 100.0f);
    insides.parameterChanged ("Tone", -50.0f);
    // Changes only set pending targets; this step copies them into the smoothers, scaling 100% to
    // 1.0 and −50 to −0.5.
    insides.applySmootherTargets();
    EXPECT_EQ (insides.feedbackSmoother.target, 1.0f);
    EXPECT_FLOAT_EQ (insides.toneSmoother.target, -0.5f);

    auto* time = p.getParameterState().getParameter ("Time");
    // The same Time value shows a division label or seconds depending on the Sync parameter at the
    // moment of formatting.
    setRaw ("Sync", 1.0f);
    EXPECT_EQ (time->getText (0.5f, 0), "1/2 T");
    setRaw ("Sync", 0.0f);
    EXPECT_EQ (time->getText (0.5f, 0), "1.01s");
}

TEST_F (DefaultsFixture, prepareDerivesRampsFromTheSampleRate)
{
    auto& p = *processor;
    ProcessorInsides insides (p);
    // A zero sample rate gives zero-length ramps, so values jump immediately.
    p.prepareToPlay (0.0, 512);
    EXPECT_EQ (insides.timeSmoother.steps, 0);

    p.prepareToPlay (44100.0, 512);
    // 3528 steps at 44.1 kHz is 80 ms.
    EXPECT_EQ (insides.timeSmoother.steps, 3528);
    p.prepareToPlay (48000.0, 256);

    // At 48 kHz: 1440 steps is 30 ms, 960 is 20 ms, 3840 is 80 ms, 2400 is 50 ms, 480 is 10 ms and
    // 1920 is 40 ms.
    const struct { const LinearSmoother& s; int steps; } ramps[] = {
        { insides.driveSmoother, 1440 }, { insides.flutterSmoother, 1440 }, { insides.wowSmoother, 1440 }, { insides.mixSmoother, 1440 },
        { insides.noiseAmountSmoother, 1440 }, { insides.toneSmoother, 960 }, { insides.widthSmoother, 960 },
        { insides.timeSmoother, 3840 }, { insides.feedbackSmoother, 2400 }, { insides.delayOnSmoother, 480 },
        { insides.outputFade, 1920 }, { insides.bypassSmoother, 2400 },
    };
    for (const auto& r : ramps)
        EXPECT_EQ (r.s.steps, r.steps);

    // The delay-on smoother starts at 1 because DelayOn defaults to on.
    EXPECT_EQ (insides.delayOnSmoother.current, 1.0f);
    // The dry copy is sized to two channels and the block size passed to prepare.
    EXPECT_EQ (insides.dryBuffer.getNumChannels(), 2);
    EXPECT_EQ (insides.dryBuffer.getNumSamples(), 256);
    // At 48 kHz the gate attack spans 240 samples (5 ms), the release 4800 samples (100 ms) and
    // the smoothing 480 samples (10 ms).
    EXPECT_NEAR (insides.gateAttack, std::exp (-1.0 / 240.0), 1e-7);
    EXPECT_NEAR (insides.gateRelease, std::exp (-1.0 / 4800.0), 1e-7);
    EXPECT_NEAR (insides.gateSmoothing, 1.0 - std::exp (-1.0 / 480.0), 1e-7);

    // After prepare, a change ramps instead of jumping.
    setRaw ("Drive", 80.0f);
    insides.applySmootherTargets();
    // After the change, the smoother still sits at the old 0.30 with the full 30 ms countdown
    // ahead.
    EXPECT_NEAR (insides.driveSmoother.current, 0.30f, 1e-6);
    EXPECT_EQ (insides.driveSmoother.countdown, 1440);
}

TEST_F (DefaultsFixture, busLayoutsAndOversamplingFactor)
{
    auto& p = *processor;
    using Set = juce::AudioChannelSet;
    // A stereo input is required; the output may be stereo or mono.
    const struct { Set in, out; bool ok; } layouts[] = {
        { Set::stereo(), Set::stereo(), true }, { Set::stereo(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false }, { Set::mono(), Set::mono(), false },
        { Set::stereo(), Set::quadraphonic(), false }, { Set::create5point1(), Set::stereo(), false },
    };
    for (const auto& l : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (l.in);
        layout.outputBuses.add (l.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), l.ok);
    }

    p.prepareToPlay (44100.0, 512);
    // Unsupported requests such as 3 or 0 give a factor of 1. Asking for 2 twice checks that an
    // unchanged request is accepted, and no change leaves the processor suspended.
    for (const auto& [requested, expected] : { std::pair { 3, 1 }, { 4, 4 }, { 2, 2 }, { 0, 1 }, { 2, 2 } })
    {
        p.setOversamplingFactor (requested);
        EXPECT_EQ (p.getOversamplingFactor(), expected) << requested;
        EXPECT_FALSE (p.isSuspended());
    }
}

TEST_F (DefaultsFixture, tailIsTheEchoDecayFromTimeAndFeedback)
{
    // The inverse of the time mapping: for example, 1 s gives ((0.98)/9.98)^0.3 ≈ 0.4975.
    const auto normalisedTime = [] (double seconds) { return (float) std::pow ((seconds - 0.02) / 9.98, 0.3); };
    // Expected when feedback is 100%, because the echo never decays.
    const double infinite = std::numeric_limits<double>::infinity();

    // Each pass of the loop scales the echo by the feedback: -60 dB after log(0.001)/log(fb)
    // passes after the first echo, each as long as the delay; the tape adds 40 ms.
    const struct { double seconds; bool synced; float feedback; double tail; } cases[] = {
        { 1.0, false, 0.0f, 1.0 + 0.04 },
        { 1.0, false, 50.0f, 1.0 * (1.0 + 9.9658) + 0.04 },
        { 10.0, false, 90.0f, 10.0 * (1.0 + 65.564) + 0.04 },
        { 0.25, false, 99.0f, 0.25 * (1.0 + 687.31) + 0.04 },
        { 2.0, false, 100.0f, infinite },
        { 0.0, true, 35.0f, (0.5 / 0.75) * (1.0 + 6.5797) + 0.04 }, // time 0.5 synced: "1/2 T" at 120 bpm
    };

    for (const auto& c : cases)
    {
        setRaw ("Sync", c.synced ? 1.0f : 0.0f);
        setRaw ("Time", c.synced ? 0.5f : normalisedTime (c.seconds));
        setRaw ("Feedback", c.feedback);
        const double tail = processor->getTailLengthSeconds();
        // For example, at 50% feedback log(0.001)/log(0.5) = 9.9658, so the tail is 1·(1 + 9.9658)
        // + 0.04 ≈ 11.006 s.
        if (std::isinf (c.tail))
            EXPECT_TRUE (std::isinf (tail) && tail > 0) << c.feedback;
        else
            EXPECT_NEAR (tail, c.tail, c.tail * 1e-3) << c.seconds << " s at " << c.feedback << " %";
    }
}

} // namespace processorCoreTest
