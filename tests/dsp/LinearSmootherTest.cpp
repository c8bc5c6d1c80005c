#include <gtest/gtest.h>

#include "dsp/LinearSmoother.h"

#include <cstring>

TEST (LinearSmoother, jumpsWithoutRampAndRampsOverExactSteps)
{
    LinearSmoother s;
    s.setTarget (0.3f);
    EXPECT_FLOAT_EQ (s.current, 0.3f);

    s.reset (48000.0, 0.08);
    EXPECT_EQ (s.steps, 3840);
    s.setTarget (1.3f);

    int samples = 0;
    float v = 0.0f;
    while (v != 1.3f && samples < 10000)
    {
        v = s.next();
        ++samples;
    }
    EXPECT_EQ (samples, 3840);
    EXPECT_FLOAT_EQ (s.next(), 1.3f);
}

TEST (LinearSmoother, ignoresChangesBelowEpsilon)
{
    LinearSmoother s;
    s.reset (44100.0, 0.01);
    s.setTarget (0.5f);
    const int before = s.countdown;
    s.setTarget (0.5f + 5.0e-8f);
    EXPECT_EQ (s.countdown, before);
    EXPECT_FLOAT_EQ (s.target, 0.5f);
}

TEST (LinearSmoother, longRampOfLargeValueEndsWithoutJump)
{
    LinearSmoother s;
    s.setTarget (4410.0f);
    s.reset (44100.0, 0.08);
    s.setTarget (39690.0f);

    float previous = s.current;
    float largestStep = 0.0f, smallestStep = 1.0e9f;
    for (int i = 0; i < s.steps; ++i)
    {
        const float v = s.next();
        largestStep = std::max (largestStep, v - previous);
        smallestStep = std::min (smallestStep, v - previous);
        previous = v;
    }
    EXPECT_EQ (previous, 39690.0f);
    // Every step is the nominal 10 samples to within float resolution at this size.
    EXPECT_NEAR (largestStep, 10.0f, 0.01f);
    EXPECT_NEAR (smallestStep, 10.0f, 0.01f);
}

// A run of values at once is what as many single steps give, bit for bit, wherever the run
// starts and ends in a ramp: before it, across its last step, after it, and at rest.
TEST (LinearSmoother, fillGivesWhatStepsGive)
{
    for (const int rampSteps : { 1, 5, 37, 1440 })
        for (const int runLength : { 1, 3, 4, 32 })
        {
            LinearSmoother stepped, filled;
            for (auto* s : { &stepped, &filled })
            {
                s->reset (48000.0, rampSteps / 48000.0);
                s->setTarget (0.2f);
                s->setTarget (-0.7f);
            }
            for (int start = 0; start < rampSteps + 3 * runLength; start += runLength)
            {
                float run[32];
                filled.fill (run, runLength);
                for (int n = 0; n < runLength; ++n)
                {
                    const float one = stepped.next();
                    ASSERT_EQ (std::memcmp (&one, &run[n], sizeof (float)), 0)
                        << "ramp of " << rampSteps << ", runs of " << runLength << ", sample " << start + n << ": " << run[n] << " against " << one;
                }
                ASSERT_EQ (filled.countdown, stepped.countdown);
                ASSERT_EQ (filled.current, stepped.current);
            }
        }
}
