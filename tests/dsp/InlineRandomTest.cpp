#include <gtest/gtest.h>

#include "dsp/InlineRandom.h"

// The transport and noise draw from InlineRandom, the straightforward chain from juce::Random:
// seeded alike they must agree draw for draw, or the two chains part.
TEST (InlineRandom, givesJuceRandomsSequence)
{
    for (const juce::int64 seed : { juce::int64 (0), juce::int64 (1), juce::int64 (-1), juce::int64 (42),
                                    juce::int64 (0x7fffffffffffffffLL), juce::int64 (-123456789012345LL) })
    {
        juce::Random reference (seed);
        InlineRandom random;
        random.setSeed (seed);

        for (int i = 0; i < 20000; ++i)
        {
            switch (i % 3)
            {
                case 0: ASSERT_EQ (random.nextFloat(), reference.nextFloat()) << seed << " draw " << i; break;
                case 1: ASSERT_EQ (random.nextInt(), reference.nextInt()) << seed << " draw " << i; break;
                default:
                {
                    const int maxValue = 1 + (i * 7919) % 100000;
                    ASSERT_EQ (random.nextInt (maxValue), reference.nextInt (maxValue)) << seed << " draw " << i;
                }
            }
        }
    }
}

TEST (InlineRandom, floatsStayBelowOne)
{
    InlineRandom random;
    random.setSeed (7);
    for (int i = 0; i < 100000; ++i)
    {
        const float f = random.nextFloat();
        ASSERT_GE (f, 0.0f);
        ASSERT_LT (f, 1.0f);
    }
}
