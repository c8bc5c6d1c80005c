#include <gtest/gtest.h>

#include "dsp/LinearSmoother.h"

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
