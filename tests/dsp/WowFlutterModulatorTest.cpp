#include <gtest/gtest.h>

#include "dsp/WowFlutterModulator.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace
{
using T = TransportLanes;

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
    // 15 ms to the nearest sample, so the read lands on a sample and passes it unchanged.
    struct Case { double rate; float nominal; };
    const Case cases[] = { { 44100.0, 662.0f }, { 48000.0, 720.0f }, { 22050.0, 331.0f }, { 96000.0, 1440.0f } };

    for (const auto& c : cases)
    {
        WowFlutterModulator m;
        m.restartRandom (1);
        m.prepare (c.rate);
        silenceModulation (m);
        m.spliceRate = 50.0f; // splices still run their states, but at depth 0 change nothing
        EXPECT_FLOAT_EQ (m.nominalDelay(), c.nominal);

        const auto x = rampSignal (3000);
        const int whole = (int) c.nominal;
        for (int n = 0; n < (int) x.size(); ++n)
        {
            const float y = m.processSample (x[(size_t) n]);
            ASSERT_EQ (y, n - whole >= 0 ? x[(size_t) (n - whole)] : 0.0f) << c.rate << " sample " << n;
        }
        EXPECT_FLOAT_EQ (m.valueOf (&T::spliceGain), 1.0f);
    }
}

TEST (WowFlutterModulator, readBetweenSamplesIsThirdOrderLagrange)
{
    // A cubic passes a third-order Lagrange read unchanged, wherever the read point falls.
    WowFlutterModulator m;
    m.prepare (48000.0);
    silenceModulation (m);
    m.spliceRate = 0.0f;
    m.setValue (&T::nominalDelay, 700.25f);
    auto cubic = [] (double n) { const double t = n * 1.0e-3; return 0.2 * t * t * t - 0.5 * t * t + 0.3 * t - 0.1; };
    for (int n = 0; n < 2000; ++n)
    {
        const float y = m.processSample ((float) cubic (n));
        if (n > 710)
        {
            ASSERT_NEAR (y, cubic (n - 700.25), 2.0e-6) << n;
        }
    }
}

TEST (WowFlutterModulator, prepareDerivesRateValues)
{
    WowFlutterModulator m;
    EXPECT_FLOAT_EQ (m.valueOf (&T::wowIncrement), 0.0f);
    m.prepare (44100.0);
    EXPECT_FLOAT_EQ (m.valueOf (&T::wowIncrement), (float) (2.0 * 3.141592653589793 * 0.6 / 44100.0));
    EXPECT_FLOAT_EQ (m.valueOf (&T::flutterIncrement), (float) (2.0 * 3.141592653589793 * 9.0 / 44100.0));
    EXPECT_FLOAT_EQ (m.valueOf (&T::randomWalkCoefficient), (float) (1.0 - std::exp (-2.0 * 3.141592653589793 * 35.0 / 44100.0)));
    EXPECT_FLOAT_EQ (m.valueOf (&T::maximumDelay), 1764.0f);
    EXPECT_FLOAT_EQ (m.valueOf (&T::spliceAttack), 1.0f - std::exp (-1.0f / 2205.0f));
    EXPECT_FLOAT_EQ (m.valueOf (&T::spliceRelease), 1.0f - std::exp (-1.0f / 17640.0f));
    EXPECT_GE (m.valueOf (&T::lineSize) - 1, 1767);
}

TEST (WowFlutterModulator, wowRateChangesEveryTenMilliseconds)
{
    // 441 samples at 44.1 kHz, the same time at every rate.
    const struct { double rate; int interval; } cases[] = { { 44100.0, 441 }, { 96000.0, 960 }, { 48000.0, 480 } };
    for (const auto& c : cases)
    {
        const double rate = c.rate;
        const int interval = c.interval;
        WowFlutterModulator m;
        m.restartRandom (42);
        m.prepare (rate);
        m.wowDepth = 0.2f;
        m.spliceRate = 0.0f;

        for (int n = 1; n < interval; ++n)
        {
            m.processSample (0.0f);
            ASSERT_EQ (m.valueOf (&T::wowRateMultiplier), 1.0f) << n;
        }
        m.processSample (0.0f);
        const float first = m.valueOf (&T::wowRateMultiplier);
        EXPECT_NE (first, 1.0f);
        EXPECT_GE (first, -0.2f);
        EXPECT_LE (first, 2.2f);
        EXPECT_EQ (m.valueOf (&T::rateCounter), 0);

        for (int n = 1; n < interval; ++n)
        {
            m.processSample (0.0f);
            ASSERT_EQ (m.valueOf (&T::wowRateMultiplier), first) << n;
        }
        m.processSample (0.0f);
        EXPECT_NE (m.valueOf (&T::wowRateMultiplier), first);
    }
}

TEST (WowFlutterModulator, wowPhaseAdvancesByScaledIncrementAndWraps)
{
    WowFlutterModulator m;
    m.prepare (44100.0);
    m.spliceRate = 0.0f;
    m.setValue (&T::wowRateMultiplier, 2.0f);
    m.setValue (&T::wowPhase, 1.0f);
    m.setValue (&T::flutterPhase, 6.2831855f - 0.5f * m.valueOf (&T::flutterIncrement));
    m.processSample (0.0f);
    EXPECT_FLOAT_EQ (m.valueOf (&T::wowPhase), 1.0f + 2.0f * m.valueOf (&T::wowIncrement));
    EXPECT_NEAR (m.valueOf (&T::flutterPhase), 0.5f * m.valueOf (&T::flutterIncrement), 1.0e-6f);
}

TEST (WowFlutterModulator, aSplicesPitchDropIsTheSameTimeAtEveryRate)
{
    // A splice caught at the bottom of its dip takes 0.99 * 500 samples of 44.1 kHz off the
    // 15 ms delay: 11.22 ms, whatever the rate. Read on a ramp, which the read passes exactly.
    for (const double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        WowFlutterModulator m;
        m.prepare (rate);
        silenceModulation (m);
        m.spliceRate = 0.0f;
        m.splicePitch = true;
        m.spliceAmp = false;
        const int warmUp = (int) (0.05 * rate);
        for (int n = 0; n < warmUp; ++n)
            m.processSample (1.0e-3f * (float) n);

        m.setValue (&T::spliceState, 1);
        m.setValue (&T::spliceTarget, 0.01f);
        m.setValue (&T::spliceGain, 0.01f);
        const float y = m.processSample (1.0e-3f * (float) warmUp);
        const double delaySeconds = (warmUp - y * 1.0e3) / rate;
        EXPECT_NEAR (delaySeconds, std::round (0.015 * rate) / rate - 0.99 * 500.0 / 44100.0, 2.0e-3 / rate);
    }
}

TEST (WowFlutterModulator, spliceDipsTheLevelAndGlidesBackWithoutAStep)
{
    WowFlutterModulator m;
    m.restartRandom (3);
    m.prepare (44100.0);
    silenceModulation (m);
    m.spliceDepth = 1.0f;
    m.spliceRate = 44100.0f; // starts at the first idle sample
    m.splicePitch = false;

    m.processSample (1.0f);
    EXPECT_EQ (m.valueOf (&T::spliceState), 1);
    EXPECT_GE (m.valueOf (&T::spliceTarget), 0.0099f);
    EXPECT_LE (m.valueOf (&T::spliceTarget), 0.506f);
    EXPECT_LT (m.valueOf (&T::spliceGain), 1.0f); // the dip starts in the same sample

    m.spliceRate = 0.0f; // no new splice, the running one finishes
    float lowest = 1.0f;
    int samples = 0;
    while (m.valueOf (&T::spliceState) != 0 && samples < 44100 * 10)
    {
        const float y = m.processSample (1.0f);
        if (samples > 700)
        {
            EXPECT_FLOAT_EQ (y, m.valueOf (&T::spliceGain));
        }
        lowest = std::min (lowest, m.valueOf (&T::spliceGain));
        ++samples;
    }
    EXPECT_EQ (m.valueOf (&T::spliceState), 0);
    EXPECT_NEAR (lowest, m.valueOf (&T::spliceTarget), 0.011f);

    // Over (within 1 % of full level), the level glides on to 1 without a step.
    EXPECT_GE (m.valueOf (&T::spliceGain), 0.99f);
    float largestStep = 0.0f, previous = m.valueOf (&T::spliceGain);
    for (int n = 0; n < 44100 * 6; ++n)
    {
        m.processSample (1.0f);
        largestStep = std::max (largestStep, std::abs (m.valueOf (&T::spliceGain) - previous));
        previous = m.valueOf (&T::spliceGain);
    }
    EXPECT_EQ (m.valueOf (&T::spliceGain), 1.0f);
    EXPECT_LT (largestStep, 1.0e-6f);
}

TEST (WowFlutterModulator, spliceAtDepthZeroChangesNothing)
{
    WowFlutterModulator m;
    m.prepare (44100.0);
    silenceModulation (m);
    m.spliceRate = 44100.0f;
    m.processSample (0.5f);
    EXPECT_FLOAT_EQ (m.valueOf (&T::spliceTarget), 1.0f);
    EXPECT_FLOAT_EQ (m.valueOf (&T::spliceGain), 1.0f);
    EXPECT_EQ (m.valueOf (&T::spliceState), 2);
    m.spliceRate = 0.0f;
    m.processSample (0.5f);
    EXPECT_EQ (m.valueOf (&T::spliceState), 0);
}

TEST (WowFlutterModulator, delayStaysInsideTheLineAtFullDepths)
{
    WowFlutterModulator m;
    m.restartRandom (11);
    m.prepare (44100.0);
    m.wowDepth = 0.2f;
    m.flutterDepth = 0.2f;
    m.spliceRate = 20.0f;
    for (int n = 0; n < 44100 * 2; ++n)
        ASSERT_TRUE (std::isfinite (m.processSample (std::sin (0.05f * (float) n))));
    EXPECT_LT (std::abs (m.valueOf (&T::randomWalk)), 1.0f);
}

TEST (WowFlutterModulator, resetClearsLineAndSpliceButKeepsPhasesAndSettings)
{
    WowFlutterModulator m;
    m.prepare (44100.0);
    for (int n = 0; n < 1000; ++n)
        m.processSample (1.0f);
    m.setValue (&T::spliceState, 1);
    m.setValue (&T::spliceGain, 0.3f);
    m.setValue (&T::wowRateMultiplier, 1.7f);
    m.wowDepth = 0.1f;
    const float phase = m.valueOf (&T::wowPhase);

    m.reset();
    EXPECT_EQ (m.valueOf (&T::spliceState), 0);
    EXPECT_EQ (m.valueOf (&T::spliceGain), 1.0f);
    EXPECT_EQ (m.valueOf (&T::randomWalk), 0.0f);
    EXPECT_EQ (m.valueOf (&T::wowRateMultiplier), 1.0f);
    EXPECT_EQ (m.valueOf (&T::rateCounter), 0);
    EXPECT_EQ (m.valueOf (&T::wowPhase), phase);
    EXPECT_EQ (m.wowDepth, 0.1f);

    silenceModulation (m);
    m.spliceRate = 0.0f;
    EXPECT_EQ (m.processSample (0.0f), 0.0f); // the line holds no old samples
}

TEST (WowFlutterModulator, modulatorsStartAtIndependentPhases)
{
    WowFlutterModulator a, b;
    EXPECT_NE (a.valueOf (&T::wowPhase), b.valueOf (&T::wowPhase));
    EXPECT_NE (a.valueOf (&T::flutterPhase), b.valueOf (&T::flutterPhase));
    for (const auto* m : { &a, &b })
    {
        EXPECT_GE (m->valueOf (&T::wowPhase), 0.0f);
        EXPECT_LT (m->valueOf (&T::wowPhase), 6.2831855f);
    }
}

TEST (WowFlutterModulator, oscillatorSinesStayWithinAMillionthOfTheirPhases)
{
    // The sines are carried by rotation and set afresh from the phases every 10 ms, so no stretch
    // of recurrence is longer than one interval, whatever the running time: at 192 kHz that is
    // 1,920 steps, the longest there is. Checked at every sample over many intervals, with the
    // wow rate swinging at full wow (its phase running backwards now and then) and at rest.
    for (const double rate : { 192000.0, 44100.0 })
        for (const float wow : { 0.2f, 0.0f })
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, wow " << wow);
            WowFlutterModulator m;
            m.seedRandom (5);
            m.prepare (rate);
            m.wowDepth = wow;
            m.spliceRate = 0.0f;
            double worst = 0.0;
            const int samples = (int) (rate * 1.5);
            for (int n = 0; n < samples; ++n)
            {
                for (const auto& [sine, cosine, phase] : { std::tuple { m.valueOf (&T::wowSine), m.valueOf (&T::wowCosine), m.valueOf (&T::wowPhase) },
                                                          std::tuple { m.valueOf (&T::flutterSine), m.valueOf (&T::flutterCosine), m.valueOf (&T::flutterPhase) } })
                {
                    worst = std::max (worst, std::abs ((double) sine - std::sin ((double) phase)));
                    worst = std::max (worst, std::abs ((double) cosine - std::cos ((double) phase)));
                }
                m.processSample (0.0f);
            }
            EXPECT_LE (worst, 1.0e-6);
        }
}

TEST (WowFlutterModulator, splicesArriveWithTheSameOddsEveryIdleSample)
{
    // One draw sets the wait for the next splice, with the odds of a draw every idle sample: the
    // idle stretches are geometric, mean (1 - p) / p and median about ln 2 / p for a chance p.
    // Depth 0 keeps each splice two samples short.
    WowFlutterModulator m;
    m.seedRandom (9);
    m.prepare (44100.0);
    silenceModulation (m);
    m.spliceRate = 44.1f; // p = 1/1000
    constexpr double p = 1.0 / 1000.0;

    std::vector<int> stretches;
    int idleRun = 0;
    for (int n = 0; n < 2500000; ++n)
    {
        const bool idleBefore = m.valueOf (&T::spliceState) == 0;
        m.processSample (0.0f);
        if (idleBefore && m.valueOf (&T::spliceState) != 0)
        {
            stretches.push_back (idleRun);
            idleRun = 0;
        }
        else if (idleBefore)
        {
            ++idleRun;
        }
    }

    ASSERT_GT (stretches.size(), 2000u);
    double sum = 0.0;
    int belowMedian = 0;
    for (const int s : stretches)
    {
        sum += s;
        belowMedian += s < std::log (2.0) / p;
    }
    const double mean = sum / (double) stretches.size();
    EXPECT_NEAR (mean, (1.0 - p) / p, 0.08 / p);
    EXPECT_NEAR ((double) belowMedian / (double) stretches.size(), 0.5, 0.04);

    // A new rate takes effect at once: at a chance of 1 the next idle sample starts one.
    m.spliceRate = 44100.0f;
    for (int n = 0; n < 3 && m.valueOf (&T::spliceState) != 0; ++n)
        m.processSample (0.0f);
    ASSERT_EQ (m.valueOf (&T::spliceState), 0);
    m.processSample (0.0f);
    EXPECT_EQ (m.valueOf (&T::spliceState), 2); // started, and at depth 0 done dipping in the same sample
}
