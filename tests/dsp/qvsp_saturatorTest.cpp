/*
 * Unit tests for three DSP pieces: a saturator with an adjustable limit, a fast white-noise source
 * and a pinkening filter. The saturator must pass inputs in [-1, 1] unchanged, must rise and stay
 * odd-symmetric and below the limit beyond them, and must have unit slope at the knee. The noise
 * source must give the same pinned sequence on every construction, with output in [-1, 1) and
 * state in [19, 20). The pinken filter must give its first two impulse-response samples and keep
 * its state across a sample-rate change.
 */
#include <gtest/gtest.h>

#include "dsp/qvsp_filter_pinken.h"
#include "dsp/qvsp_noise_white_fast.h"
#include "dsp/qvsp_saturator_adjustableLimit.h"

#include <cmath>

TEST (AdjustableLimitSaturator, identityInsideUnitRange)
{
    qvsp_saturator_adjustableLimit sat;
    sat.limit = 1.5f;
    for (float x : { -1.0f, -0.5f, 0.0f, 0.25f, 0.999f, 1.0f })
        EXPECT_EQ (sat.process (x), x);
}

TEST (AdjustableLimitSaturator, boundedBelowTheLimitOutside)
{
    for (float limit : { 1.1f, 1.5f })
    {
        qvsp_saturator_adjustableLimit sat;
        sat.limit = limit;
        float previous = 1.0f;
        for (float over : { 0.1f, 0.5f, 1.0f, 2.0f, 3.0f })
        {
            // Steps the input past the knee by fractions of the headroom: for limit 1.5, over 0.5
            // gives x = 1.25 and over 3 gives x = 2.5, so each input exceeds the last and each
            // output must too.
            const float x = 1.0f + over * (limit - 1.0f);
            const float y = sat.process (x);
            EXPECT_GT (y, previous) << x;
            EXPECT_LT (y, limit) << x;
            // The curve is odd, so a negated input gives the negated output.
            EXPECT_FLOAT_EQ (sat.process (-x), -y);
            previous = y;
        }
        EXPECT_LE (sat.process (1.0e6f), limit);
        EXPECT_GE (sat.process (-1.0e6f), -limit);
    }

    qvsp_saturator_adjustableLimit fresh;
    // A saturator left unconfigured has a limit of 1.1.
    EXPECT_FLOAT_EQ (fresh.limit, 1.1f);
}

TEST (AdjustableLimitSaturator, slopeIsOneAtTheKnee)
{
    qvsp_saturator_adjustableLimit sat;
    sat.limit = 1.5f;
    // Finite-difference slope just above the knee: (y(1.001) - 1) / 0.001 must be within 0.01 of
    // 1, so the curve joins the identity without a kink.
    EXPECT_NEAR ((sat.process (1.001f) - 1.0f) / 0.001f, 1.0f, 0.01f);
}

TEST (WhiteNoiseFast, sameSequenceOnEveryConstruction)
{
    // From the map t = s^2, f = frac (t), s = f + 19, out = 2 (f - 0.5), s0 = 19.191919326782227.
    const double expected[] = { -0.3404651085656951, 0.27981901101316, 0.45209076897538125, -0.7662669782637295 };
    // Only a is checked against the pinned values; b and c are compared with each other.
    qvsp_noise_white_fast a, b;
    for (double e : expected)
        EXPECT_FLOAT_EQ (a.nextSample(), static_cast<float> (e));

    qvsp_noise_white_fast c;
    for (int i = 0; i < 10000; ++i)
    {
        const float v = b.nextSample();
        ASSERT_EQ (v, c.nextSample());
        ASSERT_GE (v, -1.0f);
        ASSERT_LT (v, 1.0f);
        // The map keeps the state at f + 19 with f a fractional part, hence [19, 20).
        ASSERT_GE (b.state, 19.0);
        ASSERT_LT (b.state, 20.0);
    }

    // The input is returned unchanged by process.
    EXPECT_EQ (a.process (0.42f), 0.42f);
}

TEST (Pinken, impulseResponseAndStatesSurviveRateChange)
{
    qvsp_filter_pinken pink;
    // An impulse's first output is the sum of four section coefficients.
    EXPECT_NEAR (pink.process (1.0f), 0.099046f + 1.0526913f + 0.2965164f + 0.1848f, 1.0e-6f);
    // On the next sample, three sections decay by 0.99765, 0.57 and 0.963, and the 0.1848 term
    // does not carry over.
    EXPECT_NEAR (pink.process (0.0f), 0.99765f * 0.099046f + 0.57f * 1.0526913f + 0.963f * 0.2965164f, 1.0e-6f);

    const float p0 = pink.sections.state.laneAt<0>();
    pink.setSampleRate (48000.0f);
    // The first lane's state must be bit-identical after the rate change.
    EXPECT_EQ (pink.sections.state.laneAt<0>(), p0);
}
