#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The nineteen automatable parameters. The table's order is the parameter index used
// everywhere: creation, host registration, listening and the editor's bindings.
struct ParameterRecord
{
    const char* idString;
    int versionHint;
};

constexpr int numParameters = 19;
extern const std::array<ParameterRecord, numParameters> parameterIds;

// Indices into parameterIds, for readable code.
namespace ParameterIndex
{
enum : int
{
    drive, flutter, wow, tone, time, sync, feedback, width, noiseType, noiseAmount,
    gated, mix, bypass, postDelay, spliceFreq, spliceDepth, splicePitch, spliceAmp, delayOn
};
}

extern const juce::StringArray noiseTypeChoices;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The id of a parameter index; "invalid" (version hint 0) outside the table.
juce::ParameterID parameterIdAt (int index);

// The index of an id string in the table, or -1.
int parameterIndexOf (const juce::String& idString) noexcept;

juce::String integerValueText (float value, int maximumStringLength);
juce::String signedValueText (float value, int maximumStringLength);
juce::String spliceValueText (float value, int maximumStringLength);

// Reads a splice time back: "1 min", "12 sec", "0.5 sec" or a bare number of seconds. A value is
// kept within the span of values that show the same form, so the text it gives is the text read.
float spliceValueFromText (const juce::String& text);
