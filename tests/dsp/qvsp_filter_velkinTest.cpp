/*
 * Tests the first-order shelves and the tilting EQ built from two of them. It covers gains at DC
 * and Nyquist, the pole and zero frequencies that a shelf gain sets, and which setters recompute
 * coefficients. It also checks how the EQ turns one tilt into opposed shelf gains and forwards
 * rate, frequency and reset. A fixed seed gives every run the same 512 samples.
 */
#include <gtest/gtest.h>

#include "dsp/qvsp_filter_velkin_high_shelf.h"
#include "dsp/qvsp_filter_velkin_low_shelf.h"
#include "dsp/qvsp_tilting_eq.h"

#include <cmath>
#include <random>

namespace
{
std::vector<float> testSignal()
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (512);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

template <typename Filter>
void expectScaledCopy (Filter& f, float scale, float tolerance)
{
    for (float x : testSignal())
        ASSERT_NEAR (f.process (x), scale * x, tolerance);
}

float settledGain (qvsp_filter_velkin& f, bool atNyquist)
{
    float y = 0.0f;
    for (int n = 0; n < 20000; ++n)
        y = f.process (atNyquist && (n % 2) ? -1.0f : 1.0f);
    // The sign is kept so that inversion shows. At Nyquist the last input, n = 19999, is -1.
    return y;
}
} // namespace

TEST (VelkinShelves, atZeroDecibelsLowShelfInvertsAndHighShelfPasses)
{
    qvsp_filter_velkin_low_shelf lowShelf;
    qvsp_filter_velkin_high_shelf highShelf;
    expectScaledCopy (lowShelf, -1.0f, 1.0e-6f);
    expectScaledCopy (highShelf, 1.0f, 1.0e-6f);

    // The inversion holds after a rate change and a fresh setGain (0) at 48 and 96 kHz.
    for (float rate : { 48000.0f, 96000.0f })
    {
        lowShelf.setSampleRate (rate);
        lowShelf.setGain (0.0f);
        expectScaledCopy (lowShelf, -1.0f, 1.0e-6f);
    }
}

TEST (VelkinShelves, highShelfIsExactlyUnityAtDcAndNearGainAtNyquist)
{
    qvsp_filter_velkin_high_shelf shelf;
    shelf.setSampleRate (44100.0f);
    shelf.setFrequency (1000.0f);
    shelf.setGain (12.0f);
    EXPECT_NEAR (settledGain (shelf, false), 1.0f, 1.0e-4f);
    // 12 dB is a factor of 10^0.6, about 3.98, so the Nyquist magnitude is only checked above 3.
    EXPECT_GT (std::abs (settledGain (shelf, true)), 3.0f);
}

TEST (VelkinShelves, lowShelfBoostInvertsAndRaisesTheLows)
{
    qvsp_filter_velkin_low_shelf shelf;
    shelf.setGain (12.0f);
    // A boost puts the zero at 10^(12/20) × 1000, about 3981 Hz, above a 1000 Hz pole. A cut swaps
    // the two, as the -12 dB case shows.
    EXPECT_FLOAT_EQ (shelf.zeroFrequency, std::pow (10.0f, 0.6f) * 1000.0f);
    EXPECT_FLOAT_EQ (shelf.poleFrequency, 1000.0f);
    const float dc = settledGain (shelf, false);
    // DC comes out below -3 because it is both raised by the boost and inverted.
    EXPECT_LT (dc, -3.0f);
    shelf.reset();
    EXPECT_NEAR (std::abs (settledGain (shelf, true)), 1.0f, 0.25f);

    shelf.setGain (-12.0f);
    EXPECT_FLOAT_EQ (shelf.zeroFrequency, 1000.0f);
    EXPECT_FLOAT_EQ (shelf.poleFrequency, 1000.0f / std::pow (10.0f, -0.6f));
}

TEST (VelkinShelves, setFrequencySkipsUnchangedValuesButSetGainAlwaysRecomputes)
{
    qvsp_filter_velkin_high_shelf shelf;
    shelf.a1 = 123.0f;
    shelf.setFrequency (1000.0f);
    // 1000 Hz matches the default pole frequency seen above, so the a1 marker survives.
    EXPECT_EQ (shelf.a1, 123.0f);
    shelf.setGain (0.0f);
    EXPECT_NE (shelf.a1, 123.0f);
}

TEST (TiltingEq, flatTiltInvertsFromTheFirstSample)
{
    qvsp_tilting_eq eq;
    expectScaledCopy (eq, -1.0f, 1.0e-6f);

    eq.setSampleRate (48000.0f);
    eq.setFrequency (1000.0f);
    eq.setRange (12.0f);
    eq.setTilt (0.5f);
    expectScaledCopy (eq, -1.0f, 1.0e-6f);
}

TEST (TiltingEq, tiltSetsOpposedShelfGains)
{
    struct Case { float tilt, low, high; };
    // The cases fit low gain = range × (1 - 2 × tilt), with a default range of 12 dB and the high
    // shelf taking the opposite sign.
    const Case cases[] = { { 0.0f, 12.0f, -12.0f }, { 0.5f, 0.0f, 0.0f }, { 1.0f, -12.0f, 12.0f }, { 0.25f, 6.0f, -6.0f } };

    for (const auto& c : cases)
    {
        qvsp_tilting_eq eq;
        eq.setTilt (c.tilt);
        EXPECT_FLOAT_EQ (eq.lowShelf.gainDb, c.low) << c.tilt;
        EXPECT_FLOAT_EQ (eq.highShelf.gainDb, c.high) << c.tilt;
    }

    qvsp_tilting_eq eq;
    eq.setTilt (0.0f);
    // Changing the range after the tilt re-derives both gains from the stored tilt.
    eq.setRange (6.0f);
    EXPECT_FLOAT_EQ (eq.lowShelf.gainDb, 6.0f);
    EXPECT_FLOAT_EQ (eq.highShelf.gainDb, -6.0f);
}

TEST (TiltingEq, setTiltAlwaysRecomputesBothShelves)
{
    qvsp_tilting_eq eq;
    eq.lowShelf.a1 = 123.0f;
    eq.highShelf.a1 = 123.0f;
    eq.setTilt (eq.tilt);
    EXPECT_NE (eq.lowShelf.a1, 123.0f);
    EXPECT_NE (eq.highShelf.a1, 123.0f);
}

TEST (TiltingEq, forwardsFrequencyAndRateAndResetsBothShelves)
{
    qvsp_tilting_eq eq;
    eq.setSampleRate (96000.0f);
    eq.setFrequency (2000.0f);
    EXPECT_FLOAT_EQ (eq.lowShelf.sampleRate, 96000.0f);
    EXPECT_FLOAT_EQ (eq.highShelf.sampleRate, 96000.0f);
    // The rate reaches both shelves, but the EQ's own sampleRate stays at 44100.
    EXPECT_FLOAT_EQ (eq.sampleRate, 44100.0f);
    EXPECT_FLOAT_EQ (eq.lowShelf.getFrequency(), 2000.0f);
    EXPECT_FLOAT_EQ (eq.highShelf.getFrequency(), 2000.0f);

    eq.setLowFrequency (500.0f);
    EXPECT_FLOAT_EQ (eq.lowShelf.getFrequency(), 500.0f);
    EXPECT_FLOAT_EQ (eq.highShelf.getFrequency(), 2000.0f);

    eq.setTilt (0.0f);
    eq.process (1.0f);
    eq.reset();
    EXPECT_EQ (eq.lowShelf.y1, 0.0f);
    EXPECT_EQ (eq.highShelf.x1, 0.0f);
}
