// A state load waits for the output fade only while audio runs. With no blocks coming (before
// the first prepare, before the first block, after a release, or once blocks have stopped for
// longer than the fade) it applies at once, with no wait and nothing left to fade.
#include <gtest/gtest.h>

#include "common/ProcessorInsides.h"
#include "common/TempHome.h"
#include "plugin/FactoryPresets.h"
#include "plugin/SafeXml.h"
#include "plugin/VellomarAudioProcessor.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace stateLoadWhileSilentTest
{
constexpr double rate = 48000.0;
constexpr int block = 480; // 10 ms

// Drive, Feedback, PostDelay and Mix away from where the tests leave them; Bypass (absent) off.
const char* const loadedState = "<VellomarSettings PresetName=\"Loaded\"><Parameters>"
                                "<PARAM id=\"Drive\" value=\"80\"/><PARAM id=\"Feedback\" value=\"10\"/>"
                                "<PARAM id=\"PostDelay\" value=\"1\"/><PARAM id=\"Mix\" value=\"50\"/>"
                                "<PARAM id=\"NoiseAmount\" value=\"0\"/>"
                                "</Parameters></VellomarSettings>";

struct StateLoad : ::testing::Test
{
    StateLoad()
    {
        {
            VellomarAudioProcessor installer;
        }
        home.presetRoot().getChildFile (FactoryPresets::startUpPreset).deleteFile();
        processor = std::make_unique<VellomarAudioProcessor>();
        auto& p = *processor;
        ProcessorInsides insides (p);
        insides.stateClock = [this] { return now; };
        insides.stateSleep = [this] (int milliseconds) { sleeps.push_back (milliseconds); whileSleeping (milliseconds); };
        setRaw ("NoiseAmount", 0.0f);
        setRaw ("Time", 0.2f);
        setRaw ("Feedback", 60.0f);
    }

    void setRaw (const char* id, float value)
    {
        auto* parameter = processor->getParameterState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float raw (const char* id) const { return processor->getParameterState().getRawParameterValue (id)->load(); }

    // One 10 ms block of a tone (or silence) as the CLAP wrapper runs it: under the callback
    // lock, silence while suspended. The clock moves on by the block. Returns the block's peak.
    float runBlock (bool tone = true)
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int i = 0; i < block; ++i)
        {
            const float x = tone ? 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 440.0 * (samplesRun + i) / rate) : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        {
            const juce::ScopedLock lock (processor->getCallbackLock());
            if (processor->isSuspended())
                buffer.clear();
            else
                processor->processBlock (buffer, midi);
        }
        samplesRun += block;
        now += 10.0;
        return buffer.getMagnitude (0, block);
    }

    void apply (const char* text)
    {
        auto xml = SafeXml::parse (text);
        ASSERT_NE (xml, nullptr);
        processor->applyStateXml (*xml);
    }

    std::function<void (int)> whileSleeping = [] (int) {};
    TempHome home;
    std::unique_ptr<VellomarAudioProcessor> processor;
    juce::MidiBuffer midi;
    double now = 1000.0;
    int samplesRun = 0;
    std::vector<int> sleeps;
};

void expectNothingLeftToFade (VellomarAudioProcessor& p)
{
    const ProcessorInsides insides (p);
    EXPECT_EQ (insides.outputFadeTarget.load(), 1.0f);
    EXPECT_EQ (insides.outputFade.current, 1.0f);
    const struct { const char* name; const LinearSmoother& ramp; } ramps[] = {
        { "output fade", insides.outputFade }, { "drive", insides.driveSmoother }, { "feedback", insides.feedbackSmoother },
        { "mix", insides.mixSmoother }, { "noise amount", insides.noiseAmountSmoother }, { "bypass", insides.bypassSmoother },
        { "post delay", insides.postDelayFade }, { "delay on", insides.delayOnSmoother },
    };
    for (const auto& r : ramps)
    {
        EXPECT_LE (r.ramp.countdown, 0) << r.name;
        EXPECT_EQ (r.ramp.current, r.ramp.target) << r.name;
    }
    EXPECT_FLOAT_EQ (insides.driveSmoother.current, 0.8f);
    EXPECT_FLOAT_EQ (insides.mixSmoother.current, 0.5f);
    EXPECT_EQ (insides.bypassSmoother.current, 0.0f);
    EXPECT_EQ (insides.postDelayFade.current, 1.0f);
}

TEST_F (StateLoad, whileNothingPlaysAppliesAtOnceWithNoFadeLeftPending)
{
    enum class Before { nothing, prepared, blocksThenStopped, blocksThenReleased };
    for (const auto before : { Before::nothing, Before::prepared, Before::blocksThenStopped, Before::blocksThenReleased })
    {
        SCOPED_TRACE ((int) before);
        processor = std::make_unique<VellomarAudioProcessor>();
        ProcessorInsides (*processor).stateClock = [this] { return now; };
        ProcessorInsides (*processor).stateSleep = [this] (int milliseconds) { sleeps.push_back (milliseconds); };
        sleeps.clear();
        setRaw ("Feedback", 60.0f);
        setRaw ("Time", 0.2f);
        setRaw ("Bypass", 1.0f);

        if (before != Before::nothing)
            processor->prepareToPlay (rate, block);
        if (before == Before::blocksThenStopped || before == Before::blocksThenReleased)
        {
            // Echoes in the loop, then the blocks stop for longer than the fade (the last block
            // ends 10 ms after the clock below; 41 ms after that end).
            for (int i = 0; i < 30; ++i)
                runBlock();
            now += 41.0;
            if (before == Before::blocksThenReleased)
            {
                now -= 41.0;
                processor->releaseResources();
                processor->prepareToPlay (rate, block);
            }
        }

        ASSERT_FALSE (ProcessorInsides (*processor).audioRuns());
        apply (loadedState);

        EXPECT_TRUE (sleeps.empty());
        EXPECT_EQ (processor->getCurrentPresetName(), "Loaded");
        EXPECT_FLOAT_EQ (raw ("Drive"), 80.0f);
        EXPECT_FLOAT_EQ (raw ("Feedback"), 10.0f);
        expectNothingLeftToFade (*processor);
        EXPECT_FALSE (processor->isSuspended());

        if (before != Before::nothing)
        {
            // The delay was cleared: once the main tapes' own 15 ms have passed, silence in
            // gives no more than the main tapes' fading remanence (under 0.01), where the old
            // echoes of the tone would come round every 67 ms at about 0.1.
            for (int i = 0; i < 15; ++i)
            {
                const float peak = runBlock (false);
                if (i >= 3)
                {
                    EXPECT_LT (peak, 0.02f) << "block " << i;
                }
            }
        }
    }
}

TEST_F (StateLoad, whileAudioRunsFadesOutWaitsReplacesSuspendedWaitsAndFadesIn)
{
    auto& p = *processor;
    ProcessorInsides insides (p);
    p.prepareToPlay (rate, block);
    setRaw ("Mix", 100.0f);
    for (int i = 0; i < 20; ++i)
        runBlock();

    // The host goes on calling blocks on time while the reader waits.
    struct Wait
    {
        int milliseconds;
        float driveAtStart;
        float fadeTargetAtStart;
        std::vector<float> peaks;
    };
    std::vector<Wait> waits;
    whileSleeping = [this, &waits] (int milliseconds)
    {
        waits.push_back ({ milliseconds, raw ("Drive"), ProcessorInsides (*processor).outputFadeTarget.load(), {} });
        for (int t = 0; t < milliseconds; t += 10)
            waits.back().peaks.push_back (runBlock());
    };

    // With Mix at 100 the dry path is silent, so the fade is all that is heard.
    ASSERT_TRUE (insides.audioRuns());
    apply (juce::String (loadedState).replace ("\"Mix\" value=\"50\"", "\"Mix\" value=\"100\"").toRawUTF8());

    ASSERT_EQ (sleeps, (std::vector<int> { 60, 30 }));
    // The first wait: old parameters, the output fading out over 40 ms and silent after it.
    EXPECT_FLOAT_EQ (waits[0].driveAtStart, 30.0f);
    EXPECT_EQ (waits[0].fadeTargetAtStart, 0.0f);
    EXPECT_GT (waits[0].peaks[0], 0.05f);
    EXPECT_LT (waits[0].peaks[5], 1.0e-6f);
    // The second: the new parameters in force, the output still faded out.
    EXPECT_FLOAT_EQ (waits[1].driveAtStart, 80.0f);
    EXPECT_EQ (waits[1].fadeTargetAtStart, 0.0f);
    for (const float peak : waits[1].peaks)
        EXPECT_LT (peak, 1.0e-6f);
    // Then the fade back in, which the next blocks run.
    EXPECT_EQ (insides.outputFadeTarget.load(), 1.0f);
    EXPECT_EQ (insides.outputFade.current, 0.0f);
    EXPECT_FALSE (p.isSuspended());
    runBlock();
    EXPECT_GT (insides.outputFade.countdown, 0);
    EXPECT_GT (insides.outputFade.current, 0.0f);
    EXPECT_LT (insides.outputFade.current, 1.0f);
}

TEST_F (StateLoad, withTheMixLockOnASilentLoadLeavesMixWhereItWasWithNoRampBack)
{
    auto& p = *processor;
    ProcessorInsides insides (p);
    setRaw ("Mix", 80.0f);
    p.prepareToPlay (rate, block);
    runBlock();
    now += 100.0;
    p.interfaceSettings().mixLock = true;
    apply (loadedState);

    EXPECT_TRUE (sleeps.empty());
    EXPECT_FLOAT_EQ (raw ("Mix"), 80.0f);
    EXPECT_FLOAT_EQ (raw ("Drive"), 80.0f);
    runBlock();
    EXPECT_FLOAT_EQ (insides.mixSmoother.current, 0.8f);
    EXPECT_LE (insides.mixSmoother.countdown, 0);
}

TEST_F (StateLoad, blocksLateByLessThanTheFadeStillCountAsRunning)
{
    processor->prepareToPlay (rate, block);
    runBlock();
    // The block ended at now; a host may call the next one up to a fade late.
    now += 39.0;
    EXPECT_TRUE (ProcessorInsides (*processor).audioRuns());
    now += 2.0;
    EXPECT_FALSE (ProcessorInsides (*processor).audioRuns());
}

// The audio thread may start at any moment of a load: under the thread sanitiser the loads and
// blocks below must not race, and every load must end with its state in force.
TEST (StateLoadThreads, audioStartingDuringLoadsNeverOverlapsTheReplacement)
{
    TempHome home;
    VellomarAudioProcessor p;
    p.prepareToPlay (rate, block);
    std::atomic<bool> stop { false };
    std::atomic<int> blocksRun { 0 };

    std::thread audio ([&]
    {
        juce::Thread::sleep (2);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        juce::Random random (3);
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    buffer.setSample (ch, i, 0.3f * (random.nextFloat() - 0.5f));
            {
                const juce::ScopedLock lock (p.getCallbackLock());
                if (! p.isSuspended())
                    p.processBlock (buffer, midi);
            }
            blocksRun.fetch_add (1);
            std::this_thread::yield();
        }
    });

    const juce::String states[] = { loadedState, juce::String (loadedState).replace ("\"80\"", "\"20\"") };
    int loads = 0;
    // Loads back to back until audio has run through one of them.
    while (loads < 2000 && (blocksRun.load() < 10 || loads < 3))
    {
        auto xml = SafeXml::parse (states[loads % 2]);
        ASSERT_NE (xml, nullptr);
        p.applyStateXml (*xml);
        EXPECT_FLOAT_EQ (p.getParameterState().getRawParameterValue ("Drive")->load(), loads % 2 == 0 ? 80.0f : 20.0f);
        EXPECT_FALSE (p.isSuspended());
        ++loads;
    }
    stop.store (true);
    audio.join();
    EXPECT_GE (blocksRun.load(), 10);
    EXPECT_EQ (ProcessorInsides (p).outputFadeTarget.load(), 1.0f);
}

} // namespace stateLoadWhileSilentTest
