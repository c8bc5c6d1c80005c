/*
 * Checks that one non-finite value planted in the processor's feedback, loop filter, tape filters,
 * tape model or gate state neither reaches the output nor leaves it silent. For each case a fresh
 * processor with a fixed seed and no splices, wow or flutter plays forty blocks of a sine to show
 * it makes sound. The value is then written through ProcessorInsides and sixty more blocks are
 * played. Those blocks must hold no non-finite sample, their closing RMS must exceed half the
 * earlier one, and the feedback and gate state must be finite again.
 */
#include <gtest/gtest.h>

#include "common/ProcessorInsides.h"
#include "common/TempHome.h"
#include "plugin/VellomarAudioProcessor.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace nonFiniteRecoveryTest
{
// One block of 256 samples at 48 kHz lasts about 5.3 ms.
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// The value is in the parameter's own units; convertTo0to1 maps it into the host's 0..1 range, so
// "Feedback" 80 means 80 on its own scale.
void setRaw (VellomarAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.getParameterState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Runs blocks of a 440 Hz sine at -12 dBFS; the count of non-finite output samples and the
// RMS of the last ten blocks.
struct Run
{
    int nonFinite = 0;
    double lastRms = 0.0;
};
// Only the closing ten blocks, 2 × 256 × 10 = 5120 values, go into the RMS, so the level is taken
// after the chain has had time to settle.
constexpr int measuredBlocks = 10;

// phase is carried from call to call so the sine runs on unbroken from one run into the next; a
// jump in phase would put a click in the input.
Run run (VellomarAudioProcessor& p, int blocks, std::size_t& phase)
{
    Run result;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, blockSize);
    double sum = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++phase)
            buffer.setSample (0, i, (float) (0.25 * std::sin (2.0 * M_PI * 440.0 * (double) phase / rate)));
        buffer.copyFrom (1, 0, buffer, 0, 0, blockSize);
        p.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = buffer.getSample (ch, i);
                // Non-finite samples are counted in every block, not only in the measured ones.
                result.nonFinite += ! std::isfinite (v);
                // A non-finite value is kept out of the sum so one NaN cannot turn the whole RMS
                // into NaN; it is already counted above.
                if (b >= blocks - measuredBlocks && std::isfinite (v))
                    sum += (double) v * v;
            }
    }
    // The divisor is always all 5120 slots, skipped ones included, so non-finite samples pull the
    // RMS down.
    result.lastRms = std::sqrt (sum / (2.0 * blockSize * measuredBlocks));
    return result;
}

TEST (NonFiniteRecovery, aBadValueInAnyLoopOrFilterIsClearedWithinTheBlock)
{
    TempHome home;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    // Each case poisons one piece of state between two blocks, as one bad sample would.
    const struct { const char* what; std::function<void (ProcessorInsides)> poison; } cases[] = {
        { "carried feedback", [=] (ProcessorInsides p) { p.feedbackL = nan; } },
        { "feedback high-pass", [=] (ProcessorInsides p) { p.loopFilters.y1 = p.loopFilters.y1 + FloatLanes::of (0.0f, inf, 0.0f, 0.0f); } },
        { "main tape pre-emphasis", [=] (ProcessorInsides p) { p.mainTapeR.filters.setValue ([] (auto& s) -> auto& { return s.preEmphasis.x1; }, nan); } },
        { "main tape de-emphasis", [=] (ProcessorInsides p) { p.mainTapeL.filters.setValue ([] (auto& s) -> auto& { return s.deEmphasis.y2; }, -inf); } },
        { "main tape tone", [=] (ProcessorInsides p) { p.mainTapeL.filters.setValue ([] (auto& s) -> auto& { return s.lowShelf.y1; }, nan); } },
        { "feedback tape model", [=] (ProcessorInsides p) { p.feedbackTapeL.hysteresis.setValue (&HysteresisLaneValues::magnetisation, nan); } },
        { "main tape DC blocker", [=] (ProcessorInsides p) { p.mainTapeR.filters.setValue ([] (auto& s) -> auto& { return s.dcBlock.output; }, nan); } },
        { "feedback tape DC blocker", [=] (ProcessorInsides p) { p.feedbackTapeR.filters.setValue ([] (auto& s) -> auto& { return s.dcBlock.input; }, inf); } },
        { "noise gate", [=] (ProcessorInsides p) { p.gateEnvelope = nan; } },
    };

    // Each case builds its own processor, so the poisoning in one case cannot carry into the next.
    for (const auto& c : cases)
    {
        // Repeatable and steady: no splices, wow or flutter to move the level about.
        VellomarAudioProcessor p;
        p.setRandomSeeds (11);
        for (const auto* id : { "SpliceDepth", "Wow", "Flutter" })
            setRaw (p, id, 0.0f);
        setRaw (p, "Mix", 100.0f);
        // High feedback keeps sound circulating, so a poisoned loop value is carried round the
        // loop rather than washed out by the input.
        setRaw (p, "Feedback", 80.0f);
        setRaw (p, "Sync", 0.0f);
        setRaw (p, "Time", 0.1f);
        p.prepareToPlay (rate, blockSize);

        std::size_t phase = 0;
        const auto before = run (p, 40, phase);
        ASSERT_EQ (before.nonFinite, 0) << c.what;
        // The 0.01 floor proves the chain was making sound, without which the recovery check below
        // would pass on silence.
        ASSERT_GT (before.lastRms, 0.01) << c.what;

        c.poison (ProcessorInsides (p));
        const auto after = run (p, 60, phase);
        EXPECT_EQ (after.nonFinite, 0) << c.what << ": the bad value reached the output";
        // Half the earlier RMS means the level may fall by at most about 6 dB.
        EXPECT_GT (after.lastRms, 0.5 * before.lastRms) << c.what << ": the output did not come back";
        // Read back after the sixty blocks, so these checks see the state the recovery left
        // behind.
        const ProcessorInsides insides (p);
        EXPECT_TRUE (std::isfinite (insides.feedbackL) && std::isfinite (insides.feedbackR)) << c.what;
        EXPECT_TRUE (std::isfinite (insides.gateEnvelope)) << c.what;
    }
}

} // namespace nonFiniteRecoveryTest
