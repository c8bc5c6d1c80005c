/*
 * Holds matching division labels and values, longest first, and maps a value v to an index,
 * reversed so that a higher v picks a longer division.
 */
#include "dsp/TempoDivisions.h"

const juce::StringArray tempoDivisionNames {
    "2/1  ", "1/1 D", "2/1 T", "1/1  ", "1/2 D", "1/1 T",
    "1/2  ", "1/4 D", "1/2 T", "1/4  ", "1/8 D", "1/4 T",
    "1/8  ", "1/16 D", "1/8 T", "1/16 ", "1/16T", "1/32 "
};

const juce::Array<float> tempoDivisionValues {
    0.125f, 1.0f / 6.0f, 0.1875f, 0.25f, 1.0f / 3.0f, 0.375f,
    0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f,
    2.0f, 8.0f / 3.0f, 3.0f, 4.0f, 6.0f, 8.0f
};

int tempoDivisionIndex (float v) noexcept
{
    // v = 1 gives 0 (2/1) and v = 0 gives 17 (1/32).
    const float position = static_cast<float> (numTempoDivisions - 1) * (1.0f - v);
    return juce::roundToInt (position);
}
