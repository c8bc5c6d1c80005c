#include <gtest/gtest.h>

#include "dsp/simd/LaneFunctions.h"

#include <cmath>
#include <limits>

namespace
{
// The distance from the exact value in units of the last place of the float nearest to it.
double ulpsFrom (float value, double exact)
{
    const auto nearest = (float) exact;
    const double ulp = (double) std::nextafter (nearest, std::numeric_limits<float>::infinity()) - (double) nearest;
    return std::abs ((double) value - exact) / ulp;
}
} // namespace

// The tape model takes e^(-2 |q|) for |q| from 0.3 up: every exponent from -0.6 down to where
// the result leaves the normal floats. The general exponential is checked there and a margin
// above, the one for non-positive arguments (the model's) up to 0. Each lane gives exactly the
// value the one-lane form gives, and both stay within 2 ulp of the exact value.
TEST (LaneFunctions, exponentialsWithinTwoUlpOverTheModelsRange)
{
    struct Case
    {
        const char* name;
        float (*one) (float);
        FloatLanes (*lanes) (FloatLanes);
        double highest;
    };
    const Case cases[] = {
        { "exp", [] (float x) { return LaneFunctions::exp (x); }, [] (FloatLanes x) { return LaneFunctions::exp (x); }, 0.5 },
        { "expOfNonPositive", [] (float x) { return LaneFunctions::expOfNonPositive (x); },
          [] (FloatLanes x) { return LaneFunctions::expOfNonPositive (x); }, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double worst = 0.0;
        constexpr int points = 2000000;
        for (int i = 0; i <= points; ++i)
        {
            const auto x = (float) (-87.0 + (87.0 + c.highest) * i / points);
            const float one = c.one (x);
            worst = std::max (worst, ulpsFrom (one, std::exp ((double) x)));

            if (i % 16 == 0)
            {
                const FloatLanes lanes = c.lanes (FloatLanes::of (x, x * 0.5f, x * 0.25f, x - 1.0f));
                ASSERT_EQ (lanes.lane (0), one) << x;
                ASSERT_EQ (lanes.lane (1), c.one (x * 0.5f)) << x;
                ASSERT_EQ (lanes.lane (3), c.one (x - 1.0f)) << x;
            }
        }
        EXPECT_LE (worst, 2.0);

        // Far below the range the result stays tiny and finite, so the model's quotients do too.
        for (const float x : { -88.0f, -100.0f, -1.0e6f, -std::numeric_limits<float>::infinity() })
        {
            const float e = c.one (x);
            EXPECT_TRUE (std::isfinite (e));
            EXPECT_GE (e, 0.0f);
            EXPECT_LT (e, 1.3e-38f);
        }
    }
}

// The hums take the sine of their own phase every sample, and the transports set their
// oscillators from it every 10 ms, so no error can grow: what an hour at 192 kHz reaches is every
// phase the oscillators keep (0 to 2 pi, a little below 0 and above 2 pi while the wow rate swings), each
// within 1e-6 of the exact sine. Checked densely over that range, and at the phases a modulator
// really visits across an hour of samples at 192 kHz (the 0.5 Hz and 6 Hz steps, taken in the
// float arithmetic the modulator uses, sampled along the way).
TEST (LaneFunctions, sineStaysWithinAMillionthOverAnHourOfPhases)
{
    double worst = 0.0;
    const double twoPi = 6.283185307179586;
    for (int i = 0; i <= 2000000; ++i)
    {
        const auto x = (float) (-twoPi + 3.0 * twoPi * i / 2000000.0);
        const float one = LaneFunctions::sine (x);
        worst = std::max (worst, std::abs ((double) one - std::sin ((double) x)));
        if (i % 64 == 0)
        {
            const FloatLanes lanes = LaneFunctions::sine (FloatLanes::of (x, x + 1.0f, x * 0.5f, -x));
            ASSERT_EQ (lanes.lane (0), one) << x;
            ASSERT_EQ (lanes.lane (3), LaneFunctions::sine (-x)) << x;
        }
    }
    EXPECT_LE (worst, 1.0e-6);

    constexpr float turn = 6.2831855f;
    const double samplesInAnHour = 192000.0 * 3600.0;
    for (const float frequency : { 0.5f, 6.0f, 1234.5f })
    {
        const float increment = turn * frequency / 192000.0f;
        float phase = 0.0f;
        double worstHere = 0.0;
        // Every 4099th sample of the hour, the phase stepped in between as the modulator steps it.
        constexpr int stride = 4099;
        const float strideIncrement = increment * stride;
        for (double n = 0.0; n < samplesInAnHour; n += stride)
        {
            worstHere = std::max (worstHere, std::abs ((double) LaneFunctions::sine (phase) - std::sin ((double) phase)));
            phase += strideIncrement;
            while (phase >= turn)
                phase -= turn;
        }
        EXPECT_LE (worstHere, 1.0e-6) << frequency;
    }
}
