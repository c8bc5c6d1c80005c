#include <gtest/gtest.h>

#include "dsp/QuadOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace
{
using Juce = juce::dsp::Oversampling<float>;

std::unique_ptr<Juce> makeJuce (int factor)
{
    auto o = std::make_unique<Juce> (1, factor == 2 ? 1 : 2, Juce::filterHalfBandFIREquiripple, true, false);
    o->initProcessing (1);
    return o;
}

// Every lane must give exactly what JUCE's own oversampler gives one channel, up and down,
// including lanes that rest for a while and then go on.
class QuadOversamplerMatchesJuce : public ::testing::TestWithParam<int>
{
};

TEST_P (QuadOversamplerMatchesJuce, everyLaneSampleForSample)
{
    const int factor = GetParam();
    QuadOversampler quad;
    quad.prepare (factor);
    ASSERT_EQ (quad.getFactor(), factor);

    std::array<std::unique_ptr<Juce>, 4> juceLanes;
    for (auto& o : juceLanes)
        o = makeJuce (factor);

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
        quad.processUp (Lane::load (in), sub);

        alignas (16) float expectedUp[4][4] = {};
        alignas (16) float shaped[4][4] = {};
        alignas (16) float expectedDown[4] = {};
        for (int lane = 0; lane < 4; ++lane)
        {
            if (upperRest && lane >= 2)
                continue;
            float x = in[lane];
            float* channel = &x;
            juce::dsp::AudioBlock<float> block (&channel, 1, 1);
            auto up = juceLanes[(size_t) lane]->processSamplesUp (block);
            for (int j = 0; j < factor; ++j)
            {
                expectedUp[j][lane] = up.getSample (0, j);
                // Something nonlinear in between, as the tape does.
                up.setSample (0, j, std::tanh (3.0f * up.getSample (0, j)));
                shaped[j][lane] = up.getSample (0, j);
            }
            juceLanes[(size_t) lane]->processSamplesDown (block);
            expectedDown[lane] = x;
        }

        for (int j = 0; j < factor; ++j)
        {
            alignas (16) float got[4];
            Lane::store (got, sub[j]);
            for (int lane = 0; lane < (upperRest ? 2 : 4); ++lane)
                ASSERT_EQ (got[lane], expectedUp[j][lane]) << "up, sample " << n << " lane " << lane;
            sub[j] = Lane::load (shaped[j]);
        }

        alignas (16) float down[4];
        Lane::store (down, quad.processDown (sub));
        for (int lane = 0; lane < (upperRest ? 2 : 4); ++lane)
            ASSERT_EQ (down[lane], expectedDown[lane]) << "down, sample " << n << " lane " << lane;
    }
}

INSTANTIATE_TEST_SUITE_P (Factors, QuadOversamplerMatchesJuce, ::testing::Values (2, 4));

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
