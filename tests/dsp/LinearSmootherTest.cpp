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
