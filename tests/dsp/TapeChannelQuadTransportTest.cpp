// The four transports run side by side in the tape lanes must give, lane by lane, exactly what a
// lone modulator (the first lane alone) gives: every output sample and every field, bit for bit.
#include <gtest/gtest.h>

#include "dsp/TapeChannelQuad.h"
#include "dsp/WowFlutterModulator.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

#define EXPECT_SAME_FLOAT(a, b) EXPECT_EQ (bitsOf (a), bitsOf (b)) << #a << " " << (a) << " vs " << (b)

void expectSameModulator (const WowFlutterModulator& lanes, const WowFlutterModulator& lone, int lane, int block)
{
    using T = TransportLanes;
    SCOPED_TRACE (::testing::Message() << "lane " << lane << ", after block " << block);
    EXPECT_SAME_FLOAT (lanes.wowDepth, lone.wowDepth);
    EXPECT_SAME_FLOAT (lanes.flutterDepth, lone.flutterDepth);
    EXPECT_SAME_FLOAT (lanes.spliceRate, lone.spliceRate);
    EXPECT_SAME_FLOAT (lanes.spliceDepth, lone.spliceDepth);
    EXPECT_EQ (lanes.splicePitch, lone.splicePitch);
    EXPECT_EQ (lanes.spliceAmp, lone.spliceAmp);
    const struct { const char* name; FloatLanes TransportLaneValues::*field; } floats[] = {
        { "wowPhase", &T::wowPhase }, { "wowIncrement", &T::wowIncrement }, { "flutterPhase", &T::flutterPhase },
        { "flutterIncrement", &T::flutterIncrement }, { "wowSine", &T::wowSine }, { "wowCosine", &T::wowCosine },
        { "flutterSine", &T::flutterSine }, { "flutterCosine", &T::flutterCosine }, { "randomWalk", &T::randomWalk },
        { "randomWalkCoefficient", &T::randomWalkCoefficient }, { "wowRateMultiplier", &T::wowRateMultiplier },
        { "nominalDelay", &T::nominalDelay }, { "maximumDelay", &T::maximumDelay }, { "excursionScale", &T::excursionScale },
        { "spliceGain", &T::spliceGain }, { "spliceTarget", &T::spliceTarget }, { "spliceAttack", &T::spliceAttack },
        { "spliceRelease", &T::spliceRelease }, { "pitchShare", &T::pitchShare }, { "ampShare", &T::ampShare },
    };
    for (const auto& f : floats)
        EXPECT_EQ (bitsOf (lanes.valueOf (f.field)), bitsOf (lone.valueOf (f.field))) << f.name;
    const struct { const char* name; IntLanes TransportLaneValues::*field; } ints[] = {
        { "rateCounter", &T::rateCounter }, { "linePosition", &T::linePosition }, { "spliceState", &T::spliceState },
        { "spliceWait", &T::spliceWait },
    };
    for (const auto& f : ints)
        EXPECT_EQ (lanes.valueOf (f.field), lone.valueOf (f.field)) << f.name;
    ASSERT_EQ (lanes.line().size(), lone.line().size());
    EXPECT_EQ (0, std::memcmp (lanes.line().data(), lone.line().data(), lone.line().size() * sizeof (float)));
    EXPECT_EQ (lanes.randomSeed(), lone.randomSeed());
}

struct LaneSetup
{
    double rate;
    float flutterDepth;
    float spliceRate; // per second
    float spliceDepth;
    bool pitch, amp;
};

// Busy splices in every lane; one lane at 22.05 kHz, where deep splices ask for less than the shortest delay.
constexpr std::array<LaneSetup, 4> lanes { {
    { 48000.0, 0.2f, 40.0f, 1.0f, true, true },
    { 44100.0, 0.1f, 25.0f, 1.0f, true, false },
    { 22050.0, 0.2f, 60.0f, 1.0f, true, true },
    { 32000.0, 0.05f, 30.0f, 0.5f, false, true },
} };

struct Pair
{
    std::unique_ptr<WowFlutterModulator> inLanes = std::make_unique<WowFlutterModulator>();
    std::unique_ptr<WowFlutterModulator> alone = std::make_unique<WowFlutterModulator>();
};

void setUp (WowFlutterModulator& m, const LaneSetup& s, juce::int64 seed)
{
    m.seedRandom (seed);
    m.prepare (s.rate);
    m.flutterDepth = s.flutterDepth;
    m.spliceRate = s.spliceRate;
    m.spliceDepth = s.spliceDepth;
    m.splicePitch = s.pitch;
    m.spliceAmp = s.amp;
}

float inputAt (int lane, int n)
{
    return 0.7f * std::sin (0.013f * (float) n * (float) (lane + 1)) + 0.05f * (float) ((n * 7 + lane) % 11 - 5) / 5.0f;
}
} // namespace

TEST (TapeChannelQuadTransport, lanesMatchLoneModulatorsExactlyThroughSplicesRampsAndRestingLanes)
{
    std::array<Pair, 4> pairs;
    std::array<WowFlutterModulator*, 4> inLanes {};
    for (size_t i = 0; i < 4; ++i)
    {
        setUp (*pairs[i].inLanes, lanes[i], 1000 + (juce::int64) i);
        setUp (*pairs[i].alone, lanes[i], 1000 + (juce::int64) i);
        inLanes[i] = pairs[i].inLanes.get();
    }

    // Blocks of 2048 samples: four lanes, then the first two alone, then four again.
    struct Stretch { int blocks; int count; };
    const Stretch stretches[] = { { 60, 4 }, { 25, 2 }, { 40, 4 }, { 7, 2 }, { 30, 4 } };
    constexpr int blockSize = 2048;

    TransportLanes transport;
    std::array<int, 4> splicesStarted {}, rateChanges {}, deepDips {};
    int block = 0, n = 0;

    for (const auto& stretch : stretches)
    {
        for (int b = 0; b < stretch.blocks; ++b, ++block)
        {
            // Per-block settings move now and then, so the cached splice chance must follow; a rate
            // at or below 1e-4 per second starts no splice, but lets a running one finish.
            if (block % 17 == 16)
            {
                const float rates[] = { 45.0f, 20.0f, 0.0f, 1.0e-4f, 35.0f };
                for (size_t i = 0; i < 4; ++i)
                    for (auto* m : { pairs[i].inLanes.get(), pairs[i].alone.get() })
                    {
                        m->spliceRate = rates[((size_t) block / 17 + i) % 5];
                        m->flutterDepth = 0.2f - m->flutterDepth;
                    }
            }

            transport.take (inLanes);
            for (int s = 0; s < blockSize; ++s, ++n)
            {
                alignas (16) float x[4], depth[4], y[4];
                for (int i = 0; i < 4; ++i)
                {
                    x[i] = inputAt (i, n);
                    // Wow ramps up and down at a different pace in each lane, set before every sample.
                    const float phase = std::fmod ((float) n * (0.0004f + 0.0001f * (float) i), 2.0f);
                    depth[i] = 0.2f * (phase < 1.0f ? phase : 2.0f - phase);
                    pairs[(size_t) i].inLanes->wowDepth = depth[i];
                    pairs[(size_t) i].alone->wowDepth = depth[i];
                }
                Lane::store (y, transport.process (Lane::load (x), Lane::load (depth), stretch.count));

                for (int i = 0; i < stretch.count; ++i)
                {
                    auto& lone = *pairs[(size_t) i].alone;
                    const int stateBefore = lone.valueOf (&TransportLanes::spliceState);
                    const float multiplierBefore = lone.valueOf (&TransportLanes::wowRateMultiplier);
                    const float expected = lone.processSample (x[i]);
                    ASSERT_EQ (bitsOf (y[i]), bitsOf (expected))
                        << "lane " << i << " sample " << n << ": " << y[i] << " vs " << expected;

                    splicesStarted[(size_t) i] += stateBefore == 0 && lone.valueOf (&TransportLanes::spliceState) != 0;
                    rateChanges[(size_t) i] += lone.valueOf (&TransportLanes::wowRateMultiplier) != multiplierBefore;
                    deepDips[(size_t) i] += lone.valueOf (&TransportLanes::spliceGain) < 0.3f;
                }
            }

            for (size_t i = 0; i < 4; ++i)
                expectSameModulator (*pairs[i].inLanes, *pairs[i].alone, (int) i, block);
            if (::testing::Test::HasFailure())
                return;
        }
    }

    // The run went through what it means to check.
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_GE (splicesStarted[i], 2) << "lane " << i;
        EXPECT_GT (rateChanges[i], 100) << "lane " << i;
    }
    // At 22.05 kHz such dips ask for a delay below the shortest one.
    EXPECT_GT (deepDips[2], 0);
}

TEST (TapeChannelQuadTransport, restingLanesKeepEveryValue)
{
    std::array<Pair, 4> pairs;
    std::array<WowFlutterModulator*, 4> inLanes {};
    for (size_t i = 0; i < 4; ++i)
    {
        setUp (*pairs[i].inLanes, lanes[i], 77 + (juce::int64) i);
        setUp (*pairs[i].alone, lanes[i], 77 + (juce::int64) i);
        inLanes[i] = pairs[i].inLanes.get();
    }

    TransportLanes transport;
    transport.take (inLanes);
    for (int n = 0; n < 3000; ++n)
    {
        const float x = inputAt (0, n);
        transport.process (FloatLanes::broadcast (x), FloatLanes::broadcast (0.2f), 2);
    }

    // The upper two never ran: they are as they were set up, random source and line included.
    for (size_t i = 2; i < 4; ++i)
        expectSameModulator (*pairs[i].inLanes, *pairs[i].alone, (int) i, 0);
}
