/*
 * Checks the tempo-division tables and the index rule. Both tables must hold 18 entries, and the
 * labels must match exactly, trailing spaces included. Each value must be the reciprocal of a
 * period in beats, so 2/1 gives 1/8 and 1/16 D gives 1/0.375.
 */
#include <gtest/gtest.h>

#include "dsp/TempoDivisions.h"

TEST (TempoDivisions, tablesHoldEighteenExactLabelsAndValues)
{
    ASSERT_EQ (tempoDivisionNames.size(), 18);
    ASSERT_EQ (tempoDivisionValues.size(), 18);

    EXPECT_EQ (tempoDivisionNames[0], juce::String ("2/1  "));
    EXPECT_EQ (tempoDivisionNames[8], juce::String ("1/2 T"));
    EXPECT_EQ (tempoDivisionNames[13], juce::String ("1/16 D"));
    EXPECT_EQ (tempoDivisionNames[16], juce::String ("1/16T"));
    EXPECT_EQ (tempoDivisionNames[17], juce::String ("1/32 "));

    const float expectedPeriodsInBeats[] = { 8.0f, 6.0f, 16.0f / 3.0f, 4.0f, 3.0f, 8.0f / 3.0f,
                                             2.0f, 1.5f, 4.0f / 3.0f, 1.0f, 0.75f, 2.0f / 3.0f,
                                             0.5f, 0.375f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f, 0.125f };
    for (int i = 0; i < 18; ++i)
        EXPECT_NEAR (1.0f / tempoDivisionValues[i], expectedPeriodsInBeats[i], 1.0e-5f) << i;
}

TEST (TempoDivisions, indexRuleRoundsHalfToEven)
{
    struct Case { float v; int index; };
    // The cases fit rounding (1 - v) × 17 half to even: 0.5 gives 8.5 and so 8, 0.25 gives 12.75
    // and so 13, and -1 gives 34, past the table's end.
    const Case cases[] = { { 1.0f, 0 }, { 0.0f, 17 }, { 0.5f, 8 }, { 0.02f, 17 },
                           { 0.25f, 13 }, { 0.75f, 4 }, { -1.0f, 34 } };
    for (const auto& c : cases)
        EXPECT_EQ (tempoDivisionIndex (c.v), c.index) << c.v;
}
