#include <gtest/gtest.h>

#include "dsp/WowFlutterModulator.h"

#include <cmath>
#include <vector>

namespace
{
std::vector<float> rampSignal (int length)
{
    std::vector<float> v ((size_t) length);
    for (int n = 0; n < length; ++n)
        v[(size_t) n] = std::sin (0.01f * (float) n) + 0.001f * (float) (n % 7);
    return v;
}

void silenceModulation (WowFlutterModulator& m)
{
    m.wowDepth = 0.0f;
    m.flutterDepth = 0.0f;
    m.spliceDepth = 0.0f;
}
} // namespace

TEST (WowFlutterModulator, zeroDepthsDelayByExactlyTheNominalDelay)
{
    struct Case { double rate; float nominal; };
    const Case cases[] = { { 44100.0, 661.5f }, { 48000.0, 720.0f }, { 22050.0, 330.75f } };

    for (const auto& c : cases)
    {
        WowFlutterModulator m;
        m.random.setSeed (1);
        m.prepare (c.rate);
        silenceModulation (m);
        m.spliceRate = 50.0f; // splices still run their states, but at depth 0 change nothing
        EXPECT_FLOAT_EQ (m.nominalDelay, c.nominal);

        const auto x = rampSignal (3000);
        const int whole = (int) std::floor (c.nominal);
        const float frac = c.nominal - (float) whole;

        for (int n = 0; n < (int) x.size(); ++n)
        {
            const float y = m.processSample (x[(size_t) n]);
            const float older = n - whole - 1 >= 0 ? x[(size_t) (n - whole - 1)] : 0.0f;
            const float newer = n - whole >= 0 ? x[(size_t) (n - whole)] : 0.0f;
            ASSERT_NEAR (y, newer + frac * (older - newer), 1.0e-6f) << c.rate << " sample " << n;
        }
        EXPECT_FLOAT_EQ (m.spliceGain, 1.0f);
    }
}

TEST (WowFlutterModulator, prepareDerivesRateValues)
{
    WowFlutterModulator m;
    EXPECT_FLOAT_EQ (m.wowIncrement, 0.0f);
    m.prepare (44100.0);
    EXPECT_FLOAT_EQ (m.wowIncrement, (float) (2.0 * 3.141592653589793 * 0.6 / 44100.0));
    EXPECT_FLOAT_EQ (m.flutterIncrement, (float) (2.0 * 3.141592653589793 * 9.0 / 44100.0));
    EXPECT_FLOAT_EQ (m.randomWalkCoefficient, (float) (1.0 - std::exp (-2.0 * 3.141592653589793 * 35.0 / 44100.0)));
    EXPECT_FLOAT_EQ (m.maximumDelay, 1764.0f);
    EXPECT_FLOAT_EQ (m.spliceAttack, 1.0f - std::exp (-1.0f / 2205.0f));
    EXPECT_FLOAT_EQ (m.spliceRelease, 1.0f - std::exp (-1.0f / 17640.0f));
    EXPECT_GE (m.delayLine.getMaximumDelayInSamples(), 1767);
}

TEST (WowFlutterModulator, wowRateChangesEvery441SamplesAtAnyRate)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        WowFlutterModulator m;
        m.random.setSeed (42);
        m.prepare (rate);
        m.wowDepth = 0.2f;
        m.spliceRate = 0.0f;

        for (int n = 1; n <= 440; ++n)
        {
            m.processSample (0.0f);
            ASSERT_EQ (m.wowRateMultiplier, 1.0f) << n;
        }
        m.processSample (0.0f);
        const float first = m.wowRateMultiplier;
        EXPECT_NE (first, 1.0f);
        EXPECT_GE (first, -0.2f);
        EXPECT_LE (first, 2.2f);
        EXPECT_EQ (m.rateCounter, 0);

        for (int n = 1; n <= 440; ++n)
        {
            m.processSample (0.0f);
            ASSERT_EQ (m.wowRateMultiplier, first) << n;
        }
        m.processSample (0.0f);
        EXPECT_NE (m.wowRateMultiplier, first);
    }
}

TEST (WowFlutterModulator, wowPhaseAdvancesByScaledIncrementAndWraps)
{
    WowFlutterModulator m;
    m.prepare (44100.0);
    m.spliceRate = 0.0f;
    m.wowRateMultiplier = 2.0f;
    m.wowPhase = 1.0f;
    m.flutterPhase = 6.2831855f - 0.5f * m.flutterIncrement;
    m.processSample (0.0f);
    EXPECT_FLOAT_EQ (m.wowPhase, 1.0f + 2.0f * m.wowIncrement);
    EXPECT_NEAR (m.flutterPhase, 0.5f * m.flutterIncrement, 1.0e-6f);
}

TEST (WowFlutterModulator, deepSpliceAtLowRateClampsTheDelayToTwoSamples)
{
    WowFlutterModulator m;
    m.prepare (22050.0);
    silenceModulation (m);
    m.spliceDepth = 1.0f;
    m.splicePitch = true;
    m.spliceAmp = false;
    // A splice caught at the bottom of its dip: the pitch offset asks for about -495 samples.
    m.spliceState = 1;
    m.spliceTarget = 0.01f;
    m.spliceGain = 0.01f;

    const auto x = rampSignal (400);
    for (int n = 0; n < (int) x.size(); ++n)
    {
        const float y = m.processSample (x[(size_t) n]);
        const float expected = n >= 2 ? x[(size_t) (n - 2)] : 0.0f;
        ASSERT_NEAR (y, expected, 1.0e-6f) << n;
    }
    EXPECT_EQ (m.spliceState, 2); // recovering, slowly
    EXPECT_LT (m.spliceGain, 0.1f);
}

TEST (WowFlutterModulator, spliceDipsTheLevelAndRecovers)
{
    WowFlutterModulator m;
    m.random.setSeed (3);
    m.prepare (44100.0);
    silenceModulation (m);
    m.spliceDepth = 1.0f;
    m.spliceRate = 44100.0f; // starts at the first idle sample
    m.splicePitch = false;

    m.processSample (1.0f);
    EXPECT_EQ (m.spliceState, 1);
    EXPECT_GE (m.spliceTarget, 0.0099f);
    EXPECT_LE (m.spliceTarget, 0.506f);
    EXPECT_LT (m.spliceGain, 1.0f); // the dip starts in the same sample

    m.spliceRate = 0.0f; // no new splice, the running one finishes
    float lowest = 1.0f;
    int samples = 0;
    while (m.spliceState != 0 && samples < 44100 * 10)
    {
        const float y = m.processSample (1.0f);
        if (samples > 700)
        {
            EXPECT_FLOAT_EQ (y, m.spliceGain);
        }
        lowest = std::min (lowest, m.spliceGain);
        ++samples;
    }
    EXPECT_EQ (m.spliceState, 0);
    EXPECT_EQ (m.spliceGain, 1.0f);
    EXPECT_NEAR (lowest, m.spliceTarget, 0.011f);
}

TEST (WowFlutterModulator, spliceAtDepthZeroChangesNothing)
{
    WowFlutterModulator m;
    m.prepare (44100.0);
    silenceModulation (m);
    m.spliceRate = 44100.0f;
    m.processSample (0.5f);
    EXPECT_FLOAT_EQ (m.spliceTarget, 1.0f);
    EXPECT_FLOAT_EQ (m.spliceGain, 1.0f);
    EXPECT_EQ (m.spliceState, 2);
    m.spliceRate = 0.0f;
    m.processSample (0.5f);
    EXPECT_EQ (m.spliceState, 0);
}

TEST (WowFlutterModulator, delayStaysInsideTheLineAtFullDepths)
{
    WowFlutterModulator m;
    m.random.setSeed (11);
    m.prepare (44100.0);
    m.wowDepth = 0.2f;
    m.flutterDepth = 0.2f;
    m.spliceRate = 20.0f;
    for (int n = 0; n < 44100 * 2; ++n)
        ASSERT_TRUE (std::isfinite (m.processSample (std::sin (0.05f * (float) n))));
    EXPECT_LT (std::abs (m.randomWalk), 1.0f);
}

TEST (WowFlutterModulator, resetClearsLineAndSpliceButKeepsPhasesAndSettings)
{
    WowFlutterModulator m;
    m.prepare (44100.0);
    for (int n = 0; n < 1000; ++n)
        m.processSample (1.0f);
    m.spliceState = 1;
    m.spliceGain = 0.3f;
    m.wowRateMultiplier = 1.7f;
    m.wowDepth = 0.1f;
    const float phase = m.wowPhase;

    m.reset();
    EXPECT_EQ (m.spliceState, 0);
    EXPECT_EQ (m.spliceGain, 1.0f);
    EXPECT_EQ (m.randomWalk, 0.0f);
    EXPECT_EQ (m.wowRateMultiplier, 1.0f);
    EXPECT_EQ (m.rateCounter, 0);
    EXPECT_EQ (m.wowPhase, phase);
    EXPECT_EQ (m.wowDepth, 0.1f);

    silenceModulation (m);
    m.spliceRate = 0.0f;
    EXPECT_EQ (m.processSample (0.0f), 0.0f); // the line holds no old samples
}

TEST (WowFlutterModulator, modulatorsStartAtIndependentPhases)
{
    WowFlutterModulator a, b;
    EXPECT_NE (a.wowPhase, b.wowPhase);
    EXPECT_NE (a.flutterPhase, b.flutterPhase);
    for (const auto* m : { &a, &b })
    {
        EXPECT_GE (m->wowPhase, 0.0f);
        EXPECT_LT (m->wowPhase, 6.2831855f);
    }
}
