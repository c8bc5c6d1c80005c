#include <gtest/gtest.h>

#include "dsp/qvsp_tape_hysteresis.h"
#include "reference/JilesAthertonReference.h"

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
std::vector<float> noiseSignal (int length, float amplitude)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> v ((size_t) length);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

void setDepthsToZero (qvsp_tape_hysteresis& ch)
{
    ch.modulator.wowDepth = 0.0f;
    ch.modulator.flutterDepth = 0.0f;
    ch.modulator.spliceDepth = 0.0f;
}

void applyDrive (qvsp_tape_hysteresis& ch, float d)
{
    ch.drive = d;
    ch.saturationMix = d;
    ch.setDrive (d);
}

std::unique_ptr<juce::dsp::Oversampling<float>> referenceOversampler (int factor)
{
    auto os = std::make_unique<juce::dsp::Oversampling<float>> (
        1, factor == 2 ? 1 : 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    os->initProcessing (512);
    return os;
}
} // namespace

TEST (TapeHysteresis, constructionValues)
{
    qvsp_tape_hysteresis ch;
    EXPECT_FLOAT_EQ (ch.saturation, 1.0f);
    EXPECT_FLOAT_EQ (ch.anhystereticShape, 0.16f);
    EXPECT_FLOAT_EQ (ch.meanField, 0.0016f);
    EXPECT_FLOAT_EQ (ch.reversibility, 0.17f);
    EXPECT_FLOAT_EQ (ch.coercivity, 0.12f);
    EXPECT_EQ (ch.direction(), 1.0f);
    EXPECT_EQ (ch.useFourthOrder, 1);
    EXPECT_EQ (ch.oversamplingFactor, 1);
    EXPECT_EQ (ch.oversampler, nullptr);
    EXPECT_EQ (ch.maximumBlockSize, 256);
}

TEST (TapeHysteresis, integratorFollowsTheModelRate)
{
    struct Case { double hostRate; int factor; float modelRate; int fourthOrder; };
    const Case cases[] = {
        { 44100.0, 1, 44100.0f, 1 }, { 44100.0, 2, 88200.0f, 1 }, { 48000.0, 1, 48000.0f, 1 },
        { 48000.0, 2, 96000.0f, 0 }, { 24000.0, 4, 96000.0f, 0 }, { 44100.0, 4, 176400.0f, 0 },
        { 96000.0, 1, 96000.0f, 0 },
    };

    for (const auto& c : cases)
    {
        qvsp_tape_hysteresis ch;
        ch.prepare (c.hostRate, 512);
        ch.setOversamplingFactor (c.factor);
        EXPECT_FLOAT_EQ (ch.sampleRate, c.modelRate) << c.hostRate << " x" << c.factor;
        EXPECT_EQ (ch.useFourthOrder, c.fourthOrder) << c.hostRate << " x" << c.factor;
        // The emphasis and tone stay at the host rate, outside the oversampler.
        EXPECT_FLOAT_EQ (ch.preEmphasis.sampleRate, (float) c.hostRate);
        EXPECT_FLOAT_EQ (ch.tone.lowShelf.sampleRate, (float) c.hostRate);
    }
}

// The transport pads a smaller factor to the largest factor's oversampler, so the whole latency is
// the nominal delay plus the 4x oversampler's, at every factor.
TEST (TapeHysteresis, latencyIsNominalDelayPlusTheLargestOversamplerCeiling)
{
    const int largest = (int) std::ceil (referenceOversampler (4)->getLatencyInSamples());
    struct Case { double rate; int factor; int modulatorPart; };
    const Case cases[] = { { 44100.0, 1, 662 }, { 48000.0, 1, 720 }, { 44100.0, 2, 662 },
                           { 44100.0, 4, 662 }, { 48000.0, 2, 720 }, { 48000.0, 4, 720 } };

    for (const auto& c : cases)
    {
        qvsp_tape_hysteresis ch;
        ch.prepare (c.rate, 256);
        ch.setOversamplingFactor (c.factor);

        int oversamplerPart = 0;
        if (c.factor > 1)
        {
            oversamplerPart = (int) std::ceil (referenceOversampler (c.factor)->getLatencyInSamples());
            EXPECT_GT (oversamplerPart, 0);
            ASSERT_NE (ch.oversampler, nullptr);
            EXPECT_EQ (ch.oversampler->getOversamplingFactor(), (size_t) c.factor);
        }

        EXPECT_EQ (ch.getOversamplerLatencySamples(), oversamplerPart) << c.rate << " x" << c.factor;
        EXPECT_EQ (ch.getLatencySamples(), c.modulatorPart + largest) << c.rate << " x" << c.factor;
        EXPECT_EQ ((int) ch.modulator.nominalDelay(), c.modulatorPart + largest - oversamplerPart) << c.rate << " x" << c.factor;
    }
}

TEST (TapeHysteresis, factorSetterSanitisesAndRebuildsOnlyOnChange)
{
    qvsp_tape_hysteresis ch;
    ch.prepare (44100.0, 128);

    EXPECT_FALSE (ch.setOversamplingFactor (3)); // becomes 1, the present factor
    EXPECT_EQ (ch.oversamplingFactor, 1);
    EXPECT_TRUE (ch.setOversamplingFactor (4));
    auto* built = ch.oversampler.get();
    EXPECT_NE (built, nullptr);
    EXPECT_FALSE (ch.setOversamplingFactor (4));
    EXPECT_EQ (ch.oversampler.get(), built);
    EXPECT_TRUE (ch.setOversamplingFactor (0));
    EXPECT_EQ (ch.oversamplingFactor, 1);
    EXPECT_EQ (ch.oversampler, nullptr);
    EXPECT_FLOAT_EQ (ch.sampleRate, 44100.0f);
}

TEST (TapeHysteresis, rebuildClearsTheHysteresisState)
{
    qvsp_tape_hysteresis ch;
    ch.prepare (44100.0, 64);
    ch.process (0.8f);
    ch.process (0.2f);
    ASSERT_NE (ch.magnetisation(), 0.0f);
    ASSERT_EQ (ch.direction(), -1.0f);

    ch.oversamplingFactor = 2;
    ch.rebuildOversampler();
    EXPECT_EQ (ch.magnetisation(), 0.0f);
    EXPECT_EQ (ch.previousField(), 0.0f);
    EXPECT_EQ (ch.direction(), 1.0f);
}

TEST (TapeHysteresis, silenceStaysSilence)
{
    qvsp_tape_hysteresis ch;
    ch.setDrive (1.0f);
    for (int n = 0; n < 100; ++n)
        ASSERT_EQ (ch.process (0.0f), 0.0f);
    EXPECT_EQ (ch.magnetisation(), 0.0f);

    for (int factor : { 1, 2, 4 })
    {
        qvsp_tape_hysteresis channel;
        channel.prepare (48000.0, 256);
        channel.setOversamplingFactor (factor);
        applyDrive (channel, 1.0f);
        for (int n = 0; n < 2000; ++n)
            ASSERT_LT (std::abs (channel.processSample (0.0f)), 1.0e-9f) << factor;
    }
}

TEST (TapeHysteresis, smallFieldChangeIntegratesButKeepsDirection)
{
    qvsp_tape_hysteresis ch;
    ch.driveGain = 1.0f;
    ch.hysteresis.setValue (&HysteresisLaneValues::direction, -1.0f);
    ch.process (5.0e-7f);
    EXPECT_EQ (ch.direction(), -1.0f);
    EXPECT_GT (ch.magnetisation(), 0.0f);
    EXPECT_FLOAT_EQ (ch.previousField(), 5.0e-7f);

    ch.process (5.0e-7f + 2.0e-6f);
    EXPECT_EQ (ch.direction(), 1.0f);
    ch.process (0.0f);
    EXPECT_EQ (ch.direction(), -1.0f);
}

TEST (TapeHysteresis, hugeInputKeepsMagnetisationBounded)
{
    for (int fourthOrder : { 1, 0 })
    {
        qvsp_tape_hysteresis ch;
        ch.useFourthOrder = fourthOrder;
        ch.setDrive (1.0f);
        for (float x : { 1.0e6f, -1.0e6f, 3.0f, -3.0f, 1.0e6f, 0.5f, -1.0e6f })
        {
            const float m = ch.process (x);
            ASSERT_TRUE (std::isfinite (m));
            ASSERT_LE (std::abs (m), 1.05f);
        }

        // A strong field reached gradually saturates the tape towards +Ms.
        ch.reset();
        for (int n = 0; n <= 1000; ++n)
            ch.process (3.0f * (float) n / 1000.0f);
        EXPECT_GT (ch.magnetisation(), 0.9f);
        EXPECT_LE (ch.magnetisation(), 1.05f);
    }
}

TEST (TapeHysteresis, magnetisationRemembersTheDirection)
{
    // A slow sine traces a loop: crossing zero field upwards leaves M below zero,
    // crossing it downwards leaves M above zero.
    qvsp_tape_hysteresis ch;
    ch.setDrive (0.5f);
    const int period = 2000;
    float risingM = 0.0f, fallingM = 0.0f;
    for (int n = 0; n <= 3 * period; ++n)
    {
        const float m = ch.process (std::sin (2.0f * 3.14159265f * (float) n / (float) period));
        if (n == 2 * period)
            risingM = m;
        if (n == 2 * period + period / 2)
            fallingM = m;
    }
    EXPECT_LT (risingM, 0.0f);
    EXPECT_GT (fallingM, 0.0f);
}

TEST (TapeHysteresis, nonFiniteInputIsRecoveredFrom)
{
    qvsp_tape_hysteresis ch;
    ch.setDrive (1.0f);
    EXPECT_EQ (ch.process (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_TRUE (std::isfinite (ch.process (0.5f)));
    EXPECT_TRUE (std::isfinite (ch.process (0.4f)));
    EXPECT_NE (ch.process (0.3f), 0.0f);

    qvsp_tape_hysteresis channel;
    channel.prepare (44100.0, 64);
    channel.setOversamplingFactor (2);
    applyDrive (channel, 0.5f);
    const auto x = noiseSignal (3000, 0.5f);
    for (int n = 0; n < (int) x.size(); ++n)
    {
        const float in = n == 100 ? std::numeric_limits<float>::infinity()
                       : n == 101 ? std::numeric_limits<float>::quiet_NaN() : x[(size_t) n];
        ASSERT_TRUE (std::isfinite (channel.processSample (in))) << n;
    }
}

TEST (TapeHysteresis, driveCompensationTable)
{
    struct Case { float drive, trim; };
    const Case cases[] = { { 0.0f, 1.0f }, { 0.0625f, 1.0f }, { 0.5f, 0.7f }, { 0.9375f, 0.35f }, { 1.0f, 0.32f } };
    qvsp_tape_hysteresis ch;
    for (const auto& c : cases)
    {
        ch.drive = c.drive;
        EXPECT_NEAR (ch.driveCompensation(), c.trim, 1.0e-6f) << c.drive;
    }
}

TEST (TapeHysteresis, setDriveClampsIntoFieldGain)
{
    struct Case { float drive, gain; };
    const Case cases[] = { { 0.0f, 0.001f }, { 0.5f, 1.001f }, { 1.0f, 2.001f }, { 3.0f, 2.001f }, { -1.0f, 0.001f } };
    qvsp_tape_hysteresis ch;
    for (const auto& c : cases)
    {
        ch.setDrive (c.drive);
        EXPECT_FLOAT_EQ (ch.driveGain, c.gain) << c.drive;
    }
}

TEST (TapeHysteresis, zeroMixPassesOnlyTheOversamplingFilters)
{
    for (int factor : { 2, 4 })
    {
        qvsp_tape_hysteresis ch;
        ch.prepare (44100.0, 512);
        ch.setOversamplingFactor (factor);
        ch.saturationMix = 0.0f;
        ch.setDrive (1.0f);

        // At 4x the channel runs the middle rate a sample late, for a whole-sample latency:
        // that is not JUCE's, so there the reference is the oversampler so prepared.
        auto reference = referenceOversampler (factor);
        HalfBandOversampler<float> wholeSample;
        wholeSample.prepare (factor, true);
        for (float x : noiseSignal (500, 1.0f))
        {
            float r = x;
            if (factor == 2)
            {
                float* channel = &r;
                juce::dsp::AudioBlock<float> block (&channel, 1, 1);
                reference->processSamplesUp (block);
                reference->processSamplesDown (block);
            }
            else
            {
                float sub[4] {};
                wholeSample.processUp (x, sub);
                r = wholeSample.processDown (sub);
            }
            // JUCE's filters, summed in another order: the same to within rounding.
            ASSERT_NEAR (ch.processOversampled (x), r, 5.0e-7f) << factor;
        }
        EXPECT_EQ (ch.getOversamplerLatencySamples(), 60 - (factor == 2 ? 11 : 0)) << factor;
    }

    qvsp_tape_hysteresis plain;
    plain.prepare (44100.0, 512);
    for (float x : { 0.3f, -0.9f, 0.0f })
        EXPECT_EQ (plain.processOversampled (x), x);
}

TEST (TapeHysteresis, cleanChannelIsTheInputDelayedAndInverted)
{
    struct Case { double rate; float delay; };
    // 15 ms and the 60 samples that pad 1x to the largest oversampler's latency.
    const Case cases[] = { { 44100.0, 722.0f }, { 48000.0, 780.0f } };

    for (const auto& c : cases)
    {
        qvsp_tape_hysteresis ch;
        ch.prepare (c.rate, 512);
        applyDrive (ch, 0.0f);
        setDepthsToZero (ch);
        ch.tone.setTilt (0.5f);

        // The playback head passes no DC: the input is high-passed at 5 Hz (one pole), which
        // the expectation does in double precision.
        const auto noise = noiseSignal (4000, 0.9f);
        std::vector<float> x (noise.size());
        const double pole = std::exp (-2.0 * 3.141592653589793 * 5.0 / c.rate);
        double previousIn = 0.0, previousOut = 0.0;
        for (size_t n = 0; n < noise.size(); ++n)
        {
            previousOut = 0.5 * (1.0 + pole) * (noise[n] - previousIn) + pole * previousOut;
            previousIn = noise[n];
            x[n] = (float) previousOut;
        }

        const int whole = (int) std::floor (c.delay);
        const float frac = c.delay - (float) whole;
        for (int n = 0; n < (int) x.size(); ++n)
        {
            const float y = ch.processSample (noise[(size_t) n]);
            const float newer = n - whole >= 0 ? x[(size_t) (n - whole)] : 0.0f;
            const float older = n - whole - 1 >= 0 ? x[(size_t) (n - whole - 1)] : 0.0f;
            ASSERT_NEAR (y, -(newer + frac * (older - newer)), 2.0e-5f) << c.rate << " sample " << n;
        }
    }
}

TEST (TapeHysteresis, prepareSetsEmphasisAndTone)
{
    qvsp_tape_hysteresis ch;
    ch.prepare (96000.0, 0);
    EXPECT_EQ (ch.maximumBlockSize, 1);
    EXPECT_FLOAT_EQ (ch.preEmphasis.getFrequency(), 3000.0f);
    EXPECT_FLOAT_EQ (ch.deEmphasis.getFrequency(), 3000.0f);
    EXPECT_FLOAT_EQ (ch.preEmphasis.gainDb, 6.0f);
    EXPECT_FLOAT_EQ (ch.deEmphasis.gainDb, -6.0f);
    EXPECT_FLOAT_EQ (ch.preEmphasis.slope, 0.5f);
    EXPECT_FLOAT_EQ (ch.tone.lowShelf.getFrequency(), 1000.0f);
    EXPECT_FLOAT_EQ (ch.tone.range, 12.0f);
    EXPECT_FLOAT_EQ (ch.tone.tilt, 0.5f);
    // 15 ms and, at 1x, the 60 samples that pad it to the largest oversampler's latency.
    EXPECT_FLOAT_EQ (ch.modulator.nominalDelay(), 1500.0f);
}

TEST (TapeHysteresis, resetStateClearsRunningStateButKeepsFilterHistories)
{
    qvsp_tape_hysteresis ch;
    ch.prepare (44100.0, 64);
    ch.setOversamplingFactor (2);
    applyDrive (ch, 0.7f);
    ch.tone.setTilt (0.1f);
    for (float x : noiseSignal (1000, 0.8f))
        ch.processSample (x);
    ch.modulator.setValue (&TransportLanes::spliceState, 1);
    const auto preHistoryField = [] (auto& s) -> auto& { return s.preEmphasis.x1; };
    const float preHistory = ch.filters.valueOf (preHistoryField);

    ch.resetState();
    EXPECT_EQ (ch.magnetisation(), 0.0f);
    EXPECT_EQ (ch.previousField(), 0.0f);
    EXPECT_FLOAT_EQ (ch.tone.tilt, 0.5f);
    EXPECT_EQ (ch.modulator.valueOf (&TransportLanes::spliceState), 0);
    EXPECT_EQ (ch.filters.valueOf (preHistoryField), preHistory);
    EXPECT_NE (ch.oversampler, nullptr);
    EXPECT_FLOAT_EQ (ch.drive, 0.7f);
}

TEST (TapeHysteresisLangevin, accurateOverTheWholeRange)
{
    // Within 1e-5 of the value, far below anything audible; the closed form in single precision
    // misses by whole percent below Q = 1e-2. Reference in double precision.
    auto reference = [] (double q, double& l, double& dl)
    {
        if (std::abs (q) < 1.0e-3)
        {
            l = q / 3.0 - q * q * q / 45.0;
            dl = 1.0 / 3.0 - q * q / 15.0;
        }
        else
        {
            l = 1.0 / std::tanh (q) - 1.0 / q;
            const double s = std::sinh (q);
            dl = std::isinf (s) ? 1.0 / (q * q) : 1.0 / (q * q) - 1.0 / (s * s);
        }
    };

    for (double magnitude = 1.0e-7; magnitude < 500.0; magnitude *= 1.07)
    {
        for (double q : { magnitude, -magnitude })
        {
            float l = 0, dl = 0;
            qvsp_tape_hysteresis::langevinFunction ((float) q, l, dl);
            double refL = 0, refDl = 0;
            reference ((double) (float) q, refL, refDl);
            ASSERT_NEAR (l, refL, 1.0e-5 * std::abs (refL) + 1.0e-12) << q;
            ASSERT_NEAR (dl, refDl, 1.0e-5 * std::abs (refDl) + 1.0e-12) << q;
        }
    }
}

TEST (TapeHysteresis, afterAReversalTheMagnetisationFollowsTheField)
{
    // Up to a strong field, then back down in small steps: the tape's magnetisation lags the
    // anhysteretic curve, and a falling field may only lower it (reversibly at first). A slope
    // of the wrong sign would run the loop backwards.
    for (int fourthOrder : { 1, 0 })
    {
        qvsp_tape_hysteresis ch;
        ch.useFourthOrder = fourthOrder;
        ch.driveGain = 1.0f;
        for (int n = 0; n <= 400; ++n)
            ch.process (0.8f * (float) n / 400.0f);

        float previous = ch.magnetisation();
        for (int n = 1; n <= 400; ++n)
        {
            const float m = ch.process (0.8f - 1.6f * (float) n / 400.0f);
            ASSERT_LE (m, previous) << fourthOrder << " step " << n;
            previous = m;
        }
        EXPECT_LT (previous, -0.3f) << fourthOrder;
    }
}

TEST (TapeHysteresis, subStepsGrowWithTheFieldStep)
{
    // One explicit step up to a third of a unit of field with the fourth-order integrator, a
    // quarter with the midpoint one; beyond, exponential steps of at most 1.5 units.
    struct Case { int fourthOrder; float dH; bool exponential; int steps; };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = { { 1, 0.0f, false, 1 }, { 1, 0.33f, false, 1 }, { 1, -0.34f, true, 1 }, { 1, 1.4f, true, 1 },
                           { 1, 1.6f, true, 2 }, { 1, 2.8f, true, 2 }, { 1, 5.4f, true, 4 }, { 1, 100.0f, true, 16 },
                           { 0, 0.25f, false, 1 }, { 0, -0.26f, true, 1 }, { 0, 1.4f, true, 1 }, { 0, 1.6f, true, 2 },
                           { 0, 3.9f, true, 3 }, { 0, -100.0f, true, 16 }, { 0, inf, true, 16 }, { 1, nan, false, 1 }, { 0, nan, false, 1 } };
    for (const auto& c : cases)
    {
        qvsp_tape_hysteresis ch;
        ch.useFourthOrder = c.fourthOrder;
        EXPECT_EQ (ch.takesExponentialSteps (c.dH), c.exponential) << c.fourthOrder << " " << c.dH;
        EXPECT_EQ (ch.subStepsFor (c.dH), c.steps) << c.fourthOrder << " " << c.dH;
    }
}

TEST (TapeHysteresis, aFieldJumpFarBeyondTheExplicitStepLandsWhereTheEquationsDo)
{
    // From rest to a large field in one sub-sample, and back across zero: the exponential step is
    // stable however far the field moves, where equal explicit sub-steps of more than about
    // 0.39 overshoot (16 of them for a jump of 20 are 1.25 each) and end on the 1.05 Ms bound or
    // on the wrong side. Sub-steps of up to 1.5 units are within 0.1 of the equations; the
    // magnetisation stays below saturation, as the equations' does.
    for (int fourthOrder : { 1, 0 })
        for (const float jump : { 2.0f, 5.0f, 20.0f, 100.0f })
        {
            qvsp_tape_hysteresis ch;
            ch.useFourthOrder = fourthOrder;
            ch.driveGain = 1.0f;
            JilesAthertonReference reference;
            for (const float h : { jump, -0.5f * jump, 0.3f * jump })
            {
                const double expected = reference.step ((double) h);
                const float m = ch.process (h);
                EXPECT_NEAR (m, expected, 0.1) << fourthOrder << " jump " << jump << " to " << h;
                EXPECT_LT (std::abs (m), ch.saturation) << fourthOrder << " jump " << jump << " to " << h;
            }
        }
}

TEST (TapeHysteresis, loudTrebleNeitherLatchesNorFades)
{
    // The model alone at the rates it runs at, driven by sines of large field: the loop stays
    // centred on zero and a treble tone comes out as strong as a 1 kHz one.
    struct Case { float modelRate; float frequency; float field; };
    const Case cases[] = { { 48000.0f, 9000.0f, 3.2f }, { 96000.0f, 15000.0f, 4.0f }, { 96000.0f, 11000.0f, 1.0f },
                           { 192000.0f, 20000.0f, 4.0f }, { 192000.0f, 13000.0f, 2.0f } };

    auto measure = [] (float rate, float frequency, float field, double& dc, double& level)
    {
        qvsp_tape_hysteresis ch;
        ch.setSampleRate (rate);
        ch.driveGain = 1.0f;
        const int skip = (int) rate / 10, length = (int) rate / 5; // 0.1 s settling, a whole number of cycles
        double sum = 0.0, re = 0.0, im = 0.0;
        for (int n = 0; n < skip + length; ++n)
        {
            const double phase = 2.0 * 3.141592653589793 * frequency * n / rate;
            const float m = ch.process (field * (float) std::sin (phase));
            if (n >= skip)
            {
                sum += m;
                re += m * std::cos (phase);
                im += m * std::sin (phase);
            }
        }
        dc = sum / length;
        level = 2.0 * std::sqrt (re * re + im * im) / length;
    };

    for (const auto& c : cases)
    {
        double dc = 0.0, level = 0.0, dc1k = 0.0, level1k = 0.0;
        measure (c.modelRate, c.frequency, c.field, dc, level);
        measure (c.modelRate, 1000.0f, c.field, dc1k, level1k);
        EXPECT_LT (std::abs (dc), 1.0e-3) << c.modelRate << " " << c.frequency;
        EXPECT_NEAR (20.0 * std::log10 (level / level1k), 0.0, 3.0) << c.modelRate << " " << c.frequency;
    }
}

TEST (TapeHysteresis, withoutPinningOrCouplingTheTapeFollowsTheAnhystereticCurve)
{
    // The settings are public fields: with coercivity and mean field 0 the slope's denominator
    // is zero, and the magnetisation must follow Ms L(H / a) instead of dividing by it.
    for (int fourthOrder : { 1, 0 })
    {
        qvsp_tape_hysteresis ch;
        ch.coercivity = 0.0f;
        ch.meanField = 0.0f;
        ch.useFourthOrder = fourthOrder;
        ch.driveGain = 1.0f;
        for (int n = 1; n <= 600; ++n)
        {
            const float h = 0.8f * std::sin (6.283185307f * (float) n / 300.0f);
            const float m = ch.process (h);
            double expected = 0.0, slope = 0.0;
            JilesAthertonReference::langevin ((double) h / 0.16, expected, slope);
            ASSERT_TRUE (std::isfinite (m)) << fourthOrder << " step " << n;
            ASSERT_NEAR (m, expected, 2.0e-3) << fourthOrder << " step " << n;
        }
    }
}
