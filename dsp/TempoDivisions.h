#pragma once

#include <juce_core/juce_core.h>

// The tempo divisions of a synced delay time, longest first. The time parameter's text and the
// tape delay share one table and one index rule, so what the knob shows is what the delay plays.
constexpr int numTempoDivisions = 18;

// Labels padded with trailing blanks to five characters ("1/16 D" has six, "1/16T" none).
extern const juce::StringArray tempoDivisionNames;

// Repeats per quarter-note beat; a division lasts 1 / value beats.
extern const juce::Array<float> tempoDivisionValues;

// The division nearest to 17 * (1 - v) in single precision, ties to even (v = 0.5 gives 8).
// Not clamped: callers that index the tables clamp it themselves.
int tempoDivisionIndex (float v) noexcept;
