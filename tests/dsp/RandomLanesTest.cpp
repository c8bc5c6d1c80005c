// Four generator sequences side by side must give, lane by lane, exactly the numbers four lone
// generators give, whatever the seeds (bits above 47 included) and at the rounding to 1.
#include <gtest/gtest.h>

#include "dsp/InlineRandom.h"
#include "dsp/simd/RandomLanes.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// The seed whose next draw leaves the generator at `after`: the step run backwards.
std::uint64_t seedBefore (std::uint64_t after)
{
    constexpr std::uint64_t multiplier = 0x5deece66dULL, mask = 0xffffffffffffULL;
    std::uint64_t inverse = multiplier; // Newton's iteration for the inverse modulo 2^48 (odd multiplier)
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - multiplier * inverse;
    return ((after - 11) * inverse) & mask;
}

void expectSameAsLoneGenerators (const juce::int64 (&start)[4], int draws)
{
    alignas (16) juce::int64 seeds[4];
    InlineRandom lone[4];
    for (int i = 0; i < 4; ++i)
    {
        seeds[i] = start[i];
        lone[i].setSeed (start[i]);
    }
    RandomLanes lanes = RandomLanes::load (seeds);
    for (int n = 0; n < draws; ++n)
    {
        lanes = lanes.stepped();
        const FloatLanes values = lanes.unitFloats();
        lanes.store (seeds);
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_EQ (values.lane (i), lone[i].nextFloat()) << "lane " << i << " draw " << n;
            ASSERT_EQ (RandomLanes::seed48 (seeds[i]), lone[i].getSeed()) << "lane " << i << " draw " << n;
        }
    }
}
} // namespace

TEST (RandomLanes, giveEachLoneGeneratorsNumbers)
{
    const juce::int64 seedSets[][4] = { { 0, 1, -1, 42 },
                                        { 0x7fffffffffffffffLL, -123456789012345LL, 0x0000ffffffffffffLL, 0x123456789abcdefLL },
                                        { 0x5deece66dLL, 11, -0x0001000000000000LL, 987654321 } };
    for (const auto& seeds : seedSets)
        expectSameAsLoneGenerators (seeds, 20000);
}

TEST (RandomLanes, capNumbersThatRoundToOneAsTheLoneGeneratorDoes)
{
    // Draws whose 32 bits round to 1 as a float, one below the rounding, and the extremes.
    const juce::int64 seeds[4] = { (juce::int64) seedBefore (0xffffffffffffULL), (juce::int64) seedBefore (0xffffff800000ULL),
                                   (juce::int64) seedBefore (0xffffff7f0000ULL), (juce::int64) seedBefore (0x00000000ffffULL) };
    alignas (16) juce::int64 aligned[4] = { seeds[0], seeds[1], seeds[2], seeds[3] };
    const FloatLanes first = RandomLanes::load (aligned).stepped().unitFloats();
    EXPECT_EQ (first.lane (0), 1.0f - std::numeric_limits<float>::epsilon());
    EXPECT_EQ (first.lane (1), 1.0f - std::numeric_limits<float>::epsilon());
    EXPECT_EQ (first.lane (2), std::nextafter (1.0f, 0.0f)); // rounds below 1: kept
    EXPECT_EQ (first.lane (3), 0.0f);
    expectSameAsLoneGenerators (seeds, 3);
}
