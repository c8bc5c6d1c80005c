// A run of samples through the tape lanes must give exactly what one call per sample gives: every
// output and every channel's state, bit for bit, at each oversampling factor and across blocks.
#include <gtest/gtest.h>

#include "dsp/SimdPath.h"
#include "dsp/TapeChannelQuad.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
struct Tapes
{
    std::array<std::unique_ptr<qvsp_tape_hysteresis>, 4> owned;
    std::array<qvsp_tape_hysteresis*, 4> pointers {};
    TapeChannelQuad quad;

    Tapes (int factor)
    {
        const float drives[] = { 0.2f, 0.9f, 0.5f, 1.0f };
        for (size_t i = 0; i < 4; ++i)
        {
            owned[i] = std::make_unique<qvsp_tape_hysteresis>();
            auto& t = *owned[i];
            t.oversamplingFactor = factor;
            t.prepare (48000.0, 512);
            t.setDrive (drives[i]);
            t.saturationMix = 0.25f * (float) (i + 1);
            t.modulator.seedRandom (40 + (juce::int64) i);
            t.modulator.wowDepth = 0.05f * (float) (i + 1);
            t.modulator.flutterDepth = 0.1f;
            t.modulator.spliceRate = 30.0f;
            t.modulator.spliceDepth = 1.0f;
            t.modulator.splicePitch = true;
            t.modulator.spliceAmp = i % 2 == 0;
            pointers[i] = &t;
        }
        quad.prepare (factor);
    }
};

float inputAt (int lane, int n)
{
    // Loud treble now and then, so the sub-stepped model runs too.
    const float loud = (n / 700) % 3 == 2 ? 1.0f : 0.3f;
    return loud * std::sin (0.9f * (float) n + (float) lane) + 0.2f * std::sin (0.01f * (float) n * (float) (lane + 1));
}

bool sameState (const qvsp_tape_hysteresis& a, const qvsp_tape_hysteresis& b)
{
    using T = TransportLanes;
    const auto dcInput = [] (auto& s) -> auto& { return s.dcBlock.input; };
    const auto dcOutput = [] (auto& s) -> auto& { return s.dcBlock.output; };
    const auto& ma = a.modulator;
    const auto& mb = b.modulator;
    const float fa[] = { a.magnetisation(), a.previousField(), a.direction(), a.filters.valueOf (dcInput), a.filters.valueOf (dcOutput), ma.valueOf (&T::randomWalk),
                         ma.valueOf (&T::spliceGain), ma.valueOf (&T::wowPhase), ma.valueOf (&T::flutterPhase) };
    const float fb[] = { b.magnetisation(), b.previousField(), b.direction(), b.filters.valueOf (dcInput), b.filters.valueOf (dcOutput), mb.valueOf (&T::randomWalk),
                         mb.valueOf (&T::spliceGain), mb.valueOf (&T::wowPhase), mb.valueOf (&T::flutterPhase) };
    return std::memcmp (fa, fb, sizeof fa) == 0 && ma.valueOf (&T::linePosition) == mb.valueOf (&T::linePosition)
           && ma.randomSeed() == mb.randomSeed();
}
} // namespace

TEST (TapeChannelQuadRun, runGivesWhatOneCallPerSampleGives)
{
    // Both builds of the kernels: the run's own code is built twice too.
    for (const bool avx : { false, true })
    for (int factor : { 1, 2, 4 })
    {
        if (avx && ! SimdPath::avxAvailable())
            continue;
        SCOPED_TRACE (::testing::Message() << (avx ? "AVX" : "plain SSE2") << " build, factor " << factor);
        Tapes perSample (factor), inRuns (factor);
        perSample.quad.allowAvx (avx);
        inRuns.quad.allowAvx (avx);

        // Runs of odd lengths, block after block.
        const int runLengths[] = { 1, 7, 64, 33, 200, 3, 512 };
        int n = 0;
        for (int block = 0; block < 14; ++block)
        {
            const int length = runLengths[block % 7];
            std::vector<float> input ((size_t) length * 4), expected ((size_t) length * 4), output ((size_t) length * 4);
            for (int s = 0; s < length; ++s)
                for (int lane = 0; lane < 4; ++lane)
                    input[(size_t) (s * 4 + lane)] = inputAt (lane, n + s);
            n += length;

            perSample.quad.beginBlock (perSample.pointers);
            for (int s = 0; s < length; ++s)
                perSample.quad.process (perSample.pointers, &input[(size_t) s * 4], &expected[(size_t) s * 4], 4);

            inRuns.quad.beginBlock (inRuns.pointers);
            inRuns.quad.processRun (inRuns.pointers, input.data(), output.data(), length);

            ASSERT_EQ (0, std::memcmp (expected.data(), output.data(), expected.size() * sizeof (float))) << "block " << block;
            for (size_t lane = 0; lane < 4; ++lane)
                ASSERT_TRUE (sameState (*perSample.pointers[lane], *inRuns.pointers[lane])) << "lane " << lane << ", block " << block;
        }
    }
}

TEST (TapeChannelQuadRun, lanesTakeTheExponentialStepAsEachTapeAlone)
{
    // Loud treble in some lanes and quiet music in others, so that within one sample some lanes
    // take the exponential step across a large field change and others the explicit one: each
    // lane's magnetisation is bit for bit the one its tape gives alone, in both builds.
    for (const bool avx : { false, true })
    for (int factor : { 1, 2, 4 })
    {
        if (avx && ! SimdPath::avxAvailable())
            continue;
        SCOPED_TRACE (::testing::Message() << (avx ? "AVX" : "plain SSE2") << " build, factor " << factor);
        Tapes inLanes (factor), alone (factor);
        inLanes.quad.allowAvx (avx);

        int exponential = 0, explicitAlongside = 0;
        for (int block = 0; block < 6; ++block)
        {
            inLanes.quad.beginBlock (inLanes.pointers);
            for (int s = 0; s < 512; ++s)
            {
                const int n = block * 512 + s;
                float x[4], y[4];
                for (int lane = 0; lane < 4; ++lane)
                {
                    const float level = (lane + n / 300) % 2 == 0 ? 0.9f : 0.05f;
                    x[lane] = level * std::sin (2.0f * 3.14159265f * (11000.0f + 1000.0f * (float) lane) * (float) n / 48000.0f);
                }
                inLanes.quad.process (inLanes.pointers, x, y, 4);

                int large = 0;
                for (size_t lane = 0; lane < 4; ++lane)
                {
                    auto& t = *alone.pointers[lane];
                    const float before = t.previousField();
                    t.processOversampled (t.processInput (x[lane]));
                    large += t.takesExponentialSteps (t.previousField() - before) ? 1 : 0;
                }
                exponential += large > 0;
                explicitAlongside += large > 0 && large < 4;
            }

            for (size_t lane = 0; lane < 4; ++lane)
            {
                const auto& a = *inLanes.pointers[lane];
                const auto& b = *alone.pointers[lane];
                const float fa[] = { a.magnetisation(), a.previousField() }, fb[] = { b.magnetisation(), b.previousField() };
                ASSERT_EQ (0, std::memcmp (fa, fb, sizeof fa)) << "lane " << lane << ", block " << block;
            }
        }
        // At 1x the last sub-sample's change is the host sample's; the run reached both kinds.
        if (factor == 1)
        {
            EXPECT_GT (exponential, 100);
            EXPECT_GT (explicitAlongside, 100);
        }
    }
}
