#include <gtest/gtest.h>

#include "dsp/QuadOversampler.h"
#include "dsp/SimdPath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
using Juce = juce::dsp::Oversampling<float>;

std::uint32_t bitsOf (float v)
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}

std::unique_ptr<Juce> makeJuce (int factor)
{
    auto o = std::make_unique<Juce> (1, factor == 2 ? 1 : 2, Juce::filterHalfBandFIREquiripple, true, false);
    o->initProcessing (1);
    return o;
}

// The oversampler as the AVX build of the tape lanes runs it (its pairs of sub-samples in one
// register), and as the plain SSE2 build does.
VELLOMAR_AVX_BUILD void upAvx (QuadOversampler& quad, FloatLanes x, FloatLanes* sub) noexcept { quad.processUp (x, sub); }
VELLOMAR_AVX_BUILD FloatLanes downAvx (QuadOversampler& quad, const FloatLanes* sub) noexcept { return quad.processDown (sub); }
VELLOMAR_BASELINE_BUILD void upPlain (QuadOversampler& quad, FloatLanes x, FloatLanes* sub) noexcept { quad.processUp (x, sub); }
VELLOMAR_BASELINE_BUILD FloatLanes downPlain (QuadOversampler& quad, const FloatLanes* sub) noexcept { return quad.processDown (sub); }

// Every lane must give exactly what the oversampler gives one channel alone (the tape channel's
// own), up and down, including lanes that rest for a while and then go on, in either build; and
// what JUCE's oversampler gives, to within rounding: its first stage sums the same products in
// another order.
struct Build
{
    int factor;
    bool avx;
};

class QuadOversamplerMatchesJuce : public ::testing::TestWithParam<Build>
{
};

TEST_P (QuadOversamplerMatchesJuce, everyLaneSampleForSample)
{
    const int factor = GetParam().factor;
    const bool avx = GetParam().avx;
    if (avx && ! SimdPath::avxAvailable())
        GTEST_SKIP() << "no AVX here";
    const auto up = avx ? upAvx : upPlain;
    const auto down = avx ? downAvx : downPlain;
    QuadOversampler quad;
    quad.prepare (factor);
    ASSERT_EQ (quad.getFactor(), factor);

    std::array<std::unique_ptr<Juce>, 4> juceLanes;
    for (auto& o : juceLanes)
        o = makeJuce (factor);
    std::array<HalfBandOversampler<float>, 4> alone;
    for (auto& o : alone)
        o.prepare (factor);
    // Two units in the last place at most (measured: 2.4e-7); leaving out the smallest tap moves
    // the output by 2e-4.
    const float tolerance = 5.0e-7f;

    juce::Random random (42);
    for (int n = 0; n < 3000; ++n)
    {
        // Lanes 2 and 3 rest from sample 1000 to 1999.
        const bool upperRest = n >= 1000 && n < 2000;
        if (n == 1000)
            quad.holdUpperLanes();
        if (n == 2000)
            quad.resumeUpperLanes();

        alignas (16) float in[4];
        for (auto& v : in)
            v = random.nextFloat() * 2.0f - 1.0f;

        FloatLanes sub[4];
        up (quad, Lane::load (in), sub);

        alignas (16) float expectedUp[4][4] = {};
        alignas (16) float shaped[4][4] = {};
        alignas (16) float expectedDown[4] = {};
        float aloneUp[4][4] = {};
        float aloneDown[4] = {};
        for (int lane = 0; lane < 4; ++lane)
        {
            if (upperRest && lane >= 2)
                continue;
            float x = in[lane];
            float* channel = &x;
            juce::dsp::AudioBlock<float> block (&channel, 1, 1);
            auto raised = juceLanes[(size_t) lane]->processSamplesUp (block);
            for (int j = 0; j < factor; ++j)
            {
                expectedUp[j][lane] = raised.getSample (0, j);
                // Something nonlinear in between, as the tape does.
                raised.setSample (0, j, std::tanh (3.0f * raised.getSample (0, j)));
                shaped[j][lane] = raised.getSample (0, j);
            }
            juceLanes[(size_t) lane]->processSamplesDown (block);
            expectedDown[lane] = x;

            float raisedAlone[4];
            alone[(size_t) lane].processUp (in[lane], raisedAlone);
            for (int j = 0; j < factor; ++j)
            {
                aloneUp[j][lane] = raisedAlone[j];
                raisedAlone[j] = shaped[j][lane];
            }
            aloneDown[lane] = alone[(size_t) lane].processDown (raisedAlone);
        }

        for (int j = 0; j < factor; ++j)
        {
            alignas (16) float got[4];
            Lane::store (got, sub[j]);
            for (int lane = 0; lane < (upperRest ? 2 : 4); ++lane)
            {
                ASSERT_EQ (bitsOf (got[lane]), bitsOf (aloneUp[j][lane])) << "up, sample " << n << " lane " << lane;
                ASSERT_NEAR (got[lane], expectedUp[j][lane], tolerance) << "up, sample " << n << " lane " << lane;
            }
            sub[j] = Lane::load (shaped[j]);
        }

        alignas (16) float lowered[4];
        Lane::store (lowered, down (quad, sub));
        for (int lane = 0; lane < (upperRest ? 2 : 4); ++lane)
        {
            ASSERT_EQ (bitsOf (lowered[lane]), bitsOf (aloneDown[lane])) << "down, sample " << n << " lane " << lane;
            ASSERT_NEAR (lowered[lane], expectedDown[lane], tolerance) << "down, sample " << n << " lane " << lane;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (FactorsAndBuilds, QuadOversamplerMatchesJuce,
                          ::testing::Values (Build { 2, false }, Build { 4, false }, Build { 2, true }, Build { 4, true }),
                          [] (const ::testing::TestParamInfo<Build>& build) {
                              return std::to_string (build.param.factor) + (build.param.avx ? "xAvx" : "xPlain");
                          });

TEST (QuadOversampler, resetLanesClearsOnlyThoseLanes)
{
    QuadOversampler quad;
    quad.prepare (2);
    FloatLanes sub[4];
    quad.processUp (FloatLanes::broadcast (1.0f), sub);
    quad.processDown (sub);
    quad.resetLanes (0b0101);

    // A cleared lane answers silence with silence; a kept one still rings.
    quad.processUp (FloatLanes::zero(), sub);
    alignas (16) float out[4];
    Lane::store (out, quad.processDown (sub));
    alignas (16) float up[4];
    quad.processUp (FloatLanes::zero(), sub);
    Lane::store (up, sub[0]);
    EXPECT_EQ (up[0], 0.0f);
    EXPECT_EQ (up[2], 0.0f);
    EXPECT_NE (up[1], 0.0f);
    EXPECT_NE (up[3], 0.0f);
}

TEST (QuadOversampler, factorOnePassesThrough)
{
    QuadOversampler quad;
    quad.prepare (3);
    EXPECT_EQ (quad.getFactor(), 1);
    FloatLanes sub[4];
    quad.processUp (FloatLanes::of (0.1f, -0.2f, 0.3f, -0.4f), sub);
    alignas (16) float out[4];
    Lane::store (out, quad.processDown (sub));
    EXPECT_EQ (out[0], 0.1f);
    EXPECT_EQ (out[3], -0.4f);
}
} // namespace

namespace
{
constexpr double hostRate = 48000.0;

// |sum h[n] e^(-i w n)| in decibels, for a response sampled at `rate`.
double levelDb (const std::vector<double>& h, double frequency, double rate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
    {
        re += h[n] * std::cos (w * (double) n);
        im -= h[n] * std::sin (w * (double) n);
    }
    return 20.0 * std::log10 (std::sqrt (re * re + im * im) + 1.0e-30);
}

struct Response
{
    double passbandRippleDb, upStopbandDb, downStopbandDb, latency;
};

// The up filter seen at the oversampled rate (an impulse in), the down filter likewise (an
// impulse at each sub-sample phase, interleaved), and the latency of the two in a row (the centre
// of their combined, symmetric, impulse response), for one channel.
Response measure (int factor)
{
    const int length = 512;
    HalfBandOversampler<float> up;
    up.prepare (factor);
    std::vector<double> upResponse;
    for (int n = 0; n < length; ++n)
    {
        float sub[4] {};
        up.processUp (n == 0 ? 1.0f : 0.0f, sub);
        for (int j = 0; j < factor; ++j)
            upResponse.push_back (sub[j] / factor);
    }

    std::vector<double> downResponse ((size_t) (length * factor), 0.0);
    for (int phase = 0; phase < factor; ++phase)
    {
        HalfBandOversampler<float> down;
        down.prepare (factor);
        for (int n = 0; n < length; ++n)
        {
            float sub[4] = {};
            if (n == 0)
                sub[phase] = 1.0f;
            // The output at host sample n is the response at lag factor * n - phase.
            const float y = down.processDown (sub);
            const int lag = factor * n - phase + (factor - 1);
            if (lag >= 0 && lag < (int) downResponse.size())
                downResponse[(size_t) lag] = y;
        }
    }

    HalfBandOversampler<float> chain;
    chain.prepare (factor);
    double sum = 0.0, moment = 0.0;
    for (int n = 0; n < length; ++n)
    {
        float sub[4] {};
        chain.processUp (n == 0 ? 1.0f : 0.0f, sub);
        const double y = chain.processDown (sub);
        sum += y;
        moment += y * n;
    }

    const double rate = hostRate * factor;
    double lowest = 1.0e9, highest = -1.0e9;
    for (double f = 20.0; f <= 20000.0; f += 50.0)
    {
        const double both = levelDb (upResponse, f, rate) + levelDb (downResponse, f, rate);
        lowest = std::min (lowest, both);
        highest = std::max (highest, both);
    }
    // Everything that would land back in, or come from, the audible band: images of 20 kHz and
    // below, and whatever would alias onto it.
    double upStop = -1.0e9, downStop = -1.0e9;
    for (double f = hostRate - 20000.0; f <= rate / 2.0; f += 25.0)
    {
        upStop = std::max (upStop, levelDb (upResponse, f, rate));
        downStop = std::max (downStop, levelDb (downResponse, f, rate));
    }
    return { highest - lowest, -upStop, -downStop, moment / sum };
}
} // namespace

// The filters keep the response they are designed for: flat through the audible band, images and
// aliases far down, and the latency the processor reports.
TEST (HalfBandOversampler, responseHoldsTheDesign)
{
    // The second stage of 4x is designed 10 dB shallower than the first (as JUCE designs it).
    const struct { int factor; double latency, imageDb, aliasDb; } rows[] = { { 2, 49.0, 90.0, 74.0 }, { 4, 59.5, 80.0, 70.0 } };
    for (const auto& row : rows)
    {
        const Response r = measure (row.factor);
        HalfBandOversampler<float> o;
        o.prepare (row.factor);
        EXPECT_EQ (o.getLatencyInSamples(), (float) row.latency);
        EXPECT_NEAR (r.latency, row.latency, 1.0e-3) << row.factor;
        EXPECT_LT (r.passbandRippleDb, 0.01) << row.factor;
        EXPECT_GT (r.upStopbandDb, row.imageDb) << row.factor;
        EXPECT_GT (r.downStopbandDb, row.aliasDb) << row.factor;
    }
}
