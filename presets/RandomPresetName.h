#pragma once

#include <juce_core/juce_core.h>

// Two-word names for a new preset: an adjective and a noun, each capitalised, one space between.
extern const juce::StringArray presetNameAdjectives;
extern const juce::StringArray presetNameNouns;

// The name of these list entries; an index outside a list gives an empty word.
juce::String randomPresetName (int adjectiveIndex, int nounIndex);

// Draws both entries from the generator, every entry of each list equally likely.
juce::String makeRandomPresetName (juce::Random& random);

// The same from a freshly seeded generator.
juce::String makeRandomPresetName();
