/*
 * Tests how TapeDelay turns the time control into a target delay, both free and tempo-synced, and
 * how it clamps that delay to a line of ten seconds plus eight samples. The current delay moves
 * toward the target in an 80 ms linear ramp, one step for each processed stereo sample. Nothing is
 * computed before prepare, and a Sync change made on another thread waits for the next
 * processLeft/processRight pair. The run interface (runLength, readRun, writeRun) must give bit
 * for bit what readFrame/writeFrame give one sample at a time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "dsp/TapeDelay.h"

namespace
{
// Runs silence until the delay ramp has settled.
void settle (TapeDelay& delay, double sampleRate)
{
    // The same variable takes both outputs, because only the delay's state matters here.
    float out = 0.0f;
    // 0.1 s is longer than the 80 ms ramp, so after this call the current delay equals the target.
    const int n = static_cast<int> (sampleRate * 0.1);
    for (int i = 0; i < n; ++i)
    {
        delay.processLeft (0.0f, out);
        delay.processRight (0.0f, out);
    }
}
} // namespace

TEST (TapeDelay, freeTimeOfHalfIsAboutOneSecond)
{
    TapeDelay delay;
    delay.prepare (44100.0);
    delay.setTime (0.5f);
    // 0.02 + 9.98 * 0.5^(1/0.3) = 1.01015 s
    EXPECT_NEAR (delay.getTargetDelay(), 44547.5f, 1.0f);
    // Ten seconds at 44.1 kHz plus eight samples; the 48 kHz case below gives 480008 the same way.
    EXPECT_EQ (delay.getBufferLength(), 441008);
}

TEST (TapeDelay, syncedDivisionsAt120Bpm)
{
    struct Case { float time; double seconds; };
    // At 120 bpm a beat is 0.5 s, so 0.0625 s is an eighth of a beat and 4 s is eight beats; a
    // time of 0.02 still falls in the shortest division.
    const Case cases[] = { { 0.0f, 0.0625 }, { 1.0f, 4.0 }, { 0.5f, 2.0 / 3.0 }, { 0.02f, 0.0625 } };

    for (const auto& c : cases)
    {
        TapeDelay delay;
        delay.prepare (44100.0);
        delay.setSynced (true);
        delay.setTime (c.time);
        EXPECT_NEAR (delay.getTargetDelay(), c.seconds * 44100.0, 0.02) << c.time;
    }
}

TEST (TapeDelay, smallTempoChangesAndZeroTempoAreIgnored)
{
    TapeDelay delay;
    delay.prepare (44100.0);
    delay.setSynced (true);
    delay.setTime (0.0f);
    const float before = delay.getTargetDelay();

    // A change of 0.0005 bpm leaves the stored tempo and the target exactly as they were.
    delay.setBpm (120.0005);
    EXPECT_EQ (delay.getBpm(), 120.0);
    EXPECT_EQ (delay.getTargetDelay(), before);

    // Zero and negative tempos are dropped and the last valid tempo is kept.
    delay.setBpm (0.0);
    delay.setBpm (-10.0);
    EXPECT_EQ (delay.getBpm(), 120.0);
    EXPECT_EQ (delay.getTargetDelay(), before);

    delay.setBpm (60.0);
    // Halving the tempo doubles the eighth of a beat, from 0.0625 s to 0.125 s.
    EXPECT_NEAR (delay.getTargetDelay(), 0.125 * 44100.0, 0.02);
}

TEST (TapeDelay, tempoOnlyMattersWhenSynced)
{
    TapeDelay delay;
    delay.prepare (44100.0);
    delay.setTime (0.5f);
    const float before = delay.getTargetDelay();
    delay.setBpm (90.0);
    EXPECT_EQ (delay.getTargetDelay(), before);

    // The new tempo is kept and used once Sync turns on.
    delay.setSynced (true);
    delay.setTime (0.0f);
    // 60 / 90 / 8 s is about 0.0833 s, or about 3675 samples at 44.1 kHz.
    EXPECT_NEAR (delay.getTargetDelay(), (60.0 / 90.0 / 8.0) * 44100.0, 0.02);
}

TEST (TapeDelay, timeChangeRampsLinearlyOverEightyMilliseconds)
{
    for (const double sampleRate : { 44100.0, 48000.0 })
    {
        TapeDelay delay;
        delay.prepare (sampleRate);
        delay.setTime (0.1f);
        settle (delay, sampleRate);
        const float start = delay.getCurrentDelay();
        ASSERT_EQ (start, delay.getTargetDelay());

        delay.setTime (0.9f);
        const float end = delay.getTargetDelay();
        // floor (0.08 * rate) gives 3528 steps at 44.1 kHz and 3840 at 48 kHz.
        const int expectedSteps = static_cast<int> (std::floor (0.08 * sampleRate));
        const float step = (end - start) / static_cast<float> (expectedSteps);

        // Equal steps every sample (within float resolution at this size), then exactly the target.
        int samples = 0;
        float out = 0.0f;
        float previous = start;
        // The cap on samples stops the loop if the ramp never lands exactly on the target.
        while (delay.getCurrentDelay() != end && samples < 100000)
        {
            delay.processLeft (0.0f, out);
            delay.processRight (0.0f, out);
            ++samples;
            const float now = delay.getCurrentDelay();
            if (now != end) // the last step absorbs the float rounding of the others
            {
                EXPECT_NEAR (now - previous, step, 0.05f * std::abs (step)) << samples;
            }
            previous = now;
        }
        EXPECT_EQ (samples, expectedSteps) << sampleRate;
    }
}

TEST (TapeDelay, delayIsClampedToTheBuffer)
{
    TapeDelay delay;
    delay.prepare (48000.0);
    EXPECT_EQ (delay.getBufferLength(), 480008);

    // "2/1  " at 30 bpm asks for 16 s.
    delay.setSynced (true);
    delay.setBpm (30.0);
    delay.setTime (1.0f);
    // The 16 s requested is cut to the buffer length less ten samples.
    EXPECT_EQ (delay.getTargetDelay(), 479998.0f);

    // A latency larger than the time leaves two samples.
    delay.setTime (0.0f);
    delay.setLatencyOffset (100000);
    // With time 0 the request is 2756.25 samples; taking away the 100000-sample latency would go
    // below zero, and the result is held at 2.
    EXPECT_EQ (delay.getTargetDelay(), 2.0f);
}

TEST (TapeDelay, negativeLatencyCountsAsZero)
{
    TapeDelay delay;
    delay.prepare (44100.0);
    delay.setSynced (true);
    delay.setTime (0.0f);
    delay.setLatencyOffset (-500);
    // 2756.25 is 0.0625 s at 44.1 kHz, the same value as with no latency at all.
    EXPECT_NEAR (delay.getTargetDelay(), 2756.25f, 0.01f);
}

TEST (TapeDelay, impulseComesOutAfterTheDelayLessTheLatency)
{
    // "1/4  " at 120 bpm: half a second, 22050 samples, less a 100-sample latency.
    TapeDelay delay;
    delay.prepare (44100.0);
    delay.setSynced (true);
    // This time value picks the "1/4" division.
    delay.setTime (1.0f - 9.0f / 17.0f);
    delay.setLatencyOffset (100);
    settle (delay, 44100.0);
    // 22050 less the 100-sample latency; settling first means the impulse meets no ramp.
    ASSERT_EQ (delay.getCurrentDelay(), 21950.0f);

    int peakL = -1, peakR = -1;
    float outL = 0.0f, outR = 0.0f;
    for (int i = 0; i < 30000; ++i)
    {
        const float in = i == 0 ? 1.0f : 0.0f;
        delay.processLeft (in, outL);
        // The right input is the negated impulse, so each side is checked separately and the sign
        // must survive.
        delay.processRight (-in, outR);
        if (std::abs (outL) > 0.5f)
        {
            // A whole-sample delay after settling sends the impulse out at full value.
            EXPECT_FLOAT_EQ (outL, 1.0f);
            peakL = i;
        }
        if (std::abs (outR) > 0.5f)
        {
            EXPECT_FLOAT_EQ (outR, -1.0f);
            peakR = i;
        }
    }
    EXPECT_EQ (peakL, 21950);
    EXPECT_EQ (peakR, 21950);
}

TEST (TapeDelay, notPreparedComputesNothing)
{
    TapeDelay delay;
    delay.setTime (0.7f);
    delay.setSynced (true);
    delay.setLatencyOffset (10);
    // Before prepare there is no sample rate, so the target stays at 0 whatever the settings are.
    EXPECT_EQ (delay.getTargetDelay(), 0.0f);
    EXPECT_EQ (delay.getBufferLength(), 0);
}

TEST (TapeDelay, resetClearsTheLinesAndKeepsTheDelay)
{
    TapeDelay delay;
    delay.prepare (44100.0);
    delay.setTime (0.0f);
    settle (delay, 44100.0);
    const float d = delay.getCurrentDelay();

    float out = 0.0f;
    for (int i = 0; i < 100; ++i)
        delay.processLeft (1.0f, out);
    delay.reset();
    // reset empties the lines but does not restart the ramp.
    EXPECT_EQ (delay.getCurrentDelay(), d);

    // 2000 samples is longer than the 882-sample delay, so any leftover input would appear in this
    // window.
    for (int i = 0; i < 2000; ++i)
    {
        delay.processLeft (0.0f, out);
        ASSERT_EQ (out, 0.0f) << i;
    }
}

TEST (TapeDelay, syncFromAnotherThreadIsTakenUpAtTheNextSampleAndRamped)
{
    TapeDelay delay;
    delay.prepare (44100.0);
    delay.setTime (0.0f);
    settle (delay, 44100.0);
    const float freeDelay = delay.getCurrentDelay();
    EXPECT_NEAR (freeDelay, 0.02f * 44100.0f, 0.5f);

    std::thread messageThread ([&delay] { delay.setSynced (true); });
    messageThread.join();

    // Nothing moves until the audio side runs.
    EXPECT_EQ (delay.getTargetDelay(), freeDelay);

    float out = 0.0f;
    delay.processLeft (0.0f, out);
    delay.processRight (0.0f, out);
    // The first processed sample applies Sync and sets the new target; the current delay has moved
    // one ramp step above 882.
    EXPECT_NEAR (delay.getTargetDelay(), 2756.25f, 0.01f);
    EXPECT_GT (delay.getCurrentDelay(), freeDelay);
    EXPECT_LT (delay.getCurrentDelay(), 900.0f);

    int samples = 1;
    while (delay.getCurrentDelay() != delay.getTargetDelay() && samples < 100000)
    {
        delay.processLeft (0.0f, out);
        delay.processRight (0.0f, out);
        ++samples;
    }
    // The count includes the sample above, and 3528 is floor (0.08 * 44100): the ramp after a Sync
    // change has the same length as one after setTime.
    EXPECT_EQ (samples, 3528);
}

TEST (TapeDelay, firstPrepareRampsFromZeroAndSecondFromThePreviousDelay)
{
    TapeDelay delay;
    delay.prepare (44100.0);
    // The first prepare starts the current delay at zero, so the delay ramps up from nothing.
    EXPECT_EQ (delay.getCurrentDelay(), 0.0f);
    const float first = delay.getTargetDelay();
    EXPECT_NEAR (first, 44547.5f, 1.0f);

    delay.prepare (48000.0);
    // A second prepare starts from the previous target, even though no sample was processed in
    // between.
    EXPECT_EQ (delay.getCurrentDelay(), first);
    EXPECT_NEAR (delay.getTargetDelay(), 1.010147 * 48000.0, 1.0);
}

TEST (TapeDelay, runsReadBeforeTheyWriteAndGiveWhatSampleBySampleGives)
{
    // A low rate keeps the line short (10,008 samples), so the runs cross its end many times.
    // The delay rests short, ramps to the line's far end and back, and rests there.
    constexpr double sampleRate = 1000.0;
    struct Step
    {
        float time;
        int samples;
    };
    // A time of 1.0 asks for about 10 s, which is the line's far end at this rate.
    const Step steps[] = { { 0.0f, 700 }, { 1.0f, 40000 }, { 0.02f, 300 }, { 0.35f, 20000 } };

    TapeDelay oneByOne, inRuns;
    for (auto* d : { &oneByOne, &inRuns })
    {
        d->prepare (sampleRate);
        d->setTime (0.0f);
    }

    long total = 0, inShortRuns = 0;
    int runIndex = 0;
    for (const auto& step : steps)
    {
        oneByOne.setTime (step.time);
        inRuns.setTime (step.time);
        for (int done = 0; done < step.samples;)
        {
            // Wanted lengths go from 1 to 32, which matches the size of the arrays below.
            const int wanted = std::min (1 + (runIndex++ * 7) % 32, step.samples - done);
            // runLength may return fewer samples than asked for, but always at least one.
            const int length = inRuns.runLength (wanted);
            ASSERT_GE (length, 1);
            ASSERT_LE (length, wanted);
            inShortRuns += length < wanted;

            FloatLanes outputs[32], inputs[32];
            for (int i = 0; i < length; ++i)
            {
                const float t = (float) (total + i);
                // Only the first two lanes carry signal; the other two stay zero.
                inputs[i] = FloatLanes::of (std::sin (0.01f * t), std::cos (0.013f * t), 0.0f, 0.0f);
            }
            // The whole run is read before it is written, which gives the same result as a read
            // and then a write for each sample.
            inRuns.readRun (outputs, length);
            inRuns.writeRun (inputs, length);

            for (int i = 0; i < length; ++i)
            {
                // The reference reads each frame before writing it, the same order as a run.
                const FloatLanes expected = oneByOne.readFrame();
                oneByOne.writeFrame (inputs[i]);
                alignas (16) float got[4], wanted4[4];
                outputs[i].store (got);
                expected.store (wanted4);
                ASSERT_EQ (std::memcmp (got, wanted4, sizeof (got)), 0) << "sample " << total + i;
            }
            // After each run both delays must be at the same point of their ramp.
            ASSERT_EQ (inRuns.getCurrentDelay(), oneByOne.getCurrentDelay());
            done += length;
            total += length;
        }
    }
    // The shortest delay (2 samples) and the ramp's start cut runs short.
    EXPECT_GT (inShortRuns, 0);
}
