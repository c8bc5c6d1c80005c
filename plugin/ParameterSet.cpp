/*
 * Defines the table of parameter ids, the lookups between index and id, the value-to-text
 * formatters and the splice-time parser, and builds the host parameter layout from them.
 * createParameterLayout adds one parameter per table entry in index order, each taking its id
 * through parameterIdAt, so the layout and the ids both come from this one table.
 */
#include "plugin/ParameterSet.h"

#include "plugin/SyncedTimeParameter.h"

// Every entry has version hint 100. An entry's position is the index ParameterIndex names, so
// moving an entry changes which id that index gets.
const std::array<ParameterRecord, numParameters> parameterIds { {
    { "Drive", 100 }, { "Flutter", 100 }, { "Wow", 100 }, { "Tone", 100 }, { "Time", 100 },
    { "Sync", 100 }, { "Feedback", 100 }, { "Width", 100 }, { "NoiseType", 100 },
    { "NoiseAmount", 100 }, { "Gated", 100 }, { "Mix", 100 }, { "Bypass", 100 },
    { "PostDelay", 100 }, { "SpliceFreq", 100 }, { "SpliceDepth", 100 }, { "SplicePitch", 100 },
    { "SpliceAmp", 100 }, { "DelayOn", 100 },
} };

const juce::StringArray noiseTypeChoices { "Hiss", "Crackle", "Dust", "Fan Rumble", "60Hz Hum",
                                           "50Hz Hum", "White", "Pink", "Card Reader" };

juce::ParameterID parameterIdAt (int index)
{
    // An index outside the table gives a sentinel id instead of reading past the array.
    if (index < 0 || index >= numParameters)
        return { "invalid", 0 };

    const auto& record = parameterIds[(size_t) index];
    return { record.idString, record.versionHint };
}

int parameterIndexOf (const juce::String& idString) noexcept
{
    // This is a linear, case-sensitive search over the table; an unknown id returns -1.
    for (int i = 0; i < numParameters; ++i)
        if (idString == parameterIds[(size_t) i].idString)
            return i;

    return -1;
}

juce::String integerValueText (float value, int)
{
    return juce::String (juce::roundToInt (value));
}

juce::String signedValueText (float value, int)
{
    const int n = juce::roundToInt (value);
    // Only positive values get a sign: 12.4 gives "+12", -3.2 gives "-3", and 0.4 rounds to "0"
    // with no sign.
    return n > 0 ? "+" + juce::String (n) : juce::String (n);
}

juce::String spliceValueText (float value, int)
{
    // Three forms are used. 60 and above shows "1 min", 10 up to 60 shows whole seconds (12.6
    // gives "13 sec"), and below 10 shows one decimal (2.34 gives "2.3 sec").
    if (value >= 60.0f)
        return "1 min";

    if (value >= 10.0f)
        return juce::String (juce::roundToInt (value)) + " sec";

    return juce::String (value, 1) + " sec";
}

float spliceValueFromText (const juce::String& text)
{
    const auto trimmed = text.trim();
    // getFloatValue reads the leading number, so "1 min" gives 1 and "12 sec" gives 12.
    const auto number = trimmed.getFloatValue();
    // The unit starts at the first letter. A bare number has no unit and is returned as seconds
    // unchanged.
    const int unitStart = trimmed.indexOfAnyOf ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const auto unit = unitStart >= 0 ? trimmed.substring (unitStart).trim().toLowerCase() : juce::String();

    // Any unit starting with "m" means minutes: "1 min" gives 60.
    if (unit.startsWith ("m"))
        return number * 60.0f;

    // Two shown texts stand for values just below a boundary: "10.0 sec" (9.95 to 10, the
    // one-decimal form) and "60 sec" (59.5 to 60; 60 itself shows "1 min"). Read back, they
    // stay below it, so they show the same text again.
    if (unit.isNotEmpty())
    {
        const bool oneDecimal = trimmed.substring (0, unitStart).containsChar ('.');
        // For example, "9.97 sec" gives 99.7, which rounds to 100, so it returns 9.99. That value
        // displays as "10.0 sec" again rather than "10 sec".
        if (oneDecimal && juce::roundToInt (number * 10.0f) == 100)
            return 9.99f;
        // For example, "59.7 sec" rounds to 60, so it returns 59.9. That value displays "60 sec"
        // again instead of jumping to "1 min".
        if (! oneDecimal && juce::roundToInt (number) == 60)
            return 59.9f;
    }

    return number;
}

namespace
{
using Attributes = juce::AudioParameterFloatAttributes;

// The range has interval 0, so values are continuous. Without fromText the parameter uses JUCE's
// default text parsing, and a null label leaves it without a unit label.
std::unique_ptr<juce::AudioParameterFloat> makeFloat (int index, const char* name, float start, float end,
                                                      float skew, float defaultValue, const char* label,
                                                      juce::String (*toText) (float, int),
                                                      float (*fromText) (const juce::String&) = nullptr)
{
    auto attributes = Attributes().withStringFromValueFunction (toText);
    if (fromText != nullptr)
        attributes = attributes.withValueFromStringFunction (fromText);
    if (label != nullptr)
        attributes = attributes.withLabel (label);

    return std::make_unique<juce::AudioParameterFloat> (parameterIdAt (index), name,
                                                        juce::NormalisableRange<float> (start, end, 0.0f, skew),
                                                        defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (int index, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (parameterIdAt (index), name, defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    namespace P = ParameterIndex;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeFloat (P::drive, "Drive", 0.0f, 100.0f, 1.0f, 30.0f, "%", integerValueText));
    layout.add (makeFloat (P::flutter, "Flutter", 0.0f, 100.0f, 1.0f, 25.0f, "%", integerValueText));
    layout.add (makeFloat (P::wow, "Wow", 0.0f, 100.0f, 1.0f, 25.0f, "%", integerValueText));
    layout.add (makeFloat (P::tone, "Tone", -100.0f, 100.0f, 1.0f, 0.0f, nullptr, signedValueText));
    layout.add (std::make_unique<qv::SyncedTimeParameter> (parameterIdAt (P::time), "Time", 0.02f, 10.0f, 0.3f));
    layout.add (makeBool (P::sync, "Sync", false));
    layout.add (makeFloat (P::feedback, "Feedback", 0.0f, 100.0f, 1.0f, 35.0f, "%", integerValueText));
    // A skew of 3 puts the middle of the control at about 79%, because 0.5 raised to 1/3 is about
    // 0.794.
    layout.add (makeFloat (P::width, "Width", 0.0f, 100.0f, 3.0f, 0.0f, "%", integerValueText));
    // The default choice index 0 is the first entry, "Hiss".
    layout.add (std::make_unique<juce::AudioParameterChoice> (parameterIdAt (P::noiseType), "Noise Type", noiseTypeChoices, 0));
    layout.add (makeFloat (P::noiseAmount, "Noise", 0.0f, 100.0f, 1.0f, 10.0f, "%", integerValueText));
    layout.add (makeBool (P::gated, "Gated", false));
    layout.add (makeFloat (P::mix, "Mix", 0.0f, 100.0f, 1.0f, 100.0f, "%", integerValueText));
    layout.add (makeBool (P::bypass, "Bypass", false));
    layout.add (makeBool (P::postDelay, "Post", false));
    // A skew of 0.3 spreads out short splice times: the middle of the control is about 6.4 sec,
    // from 0.5 + 59.5 × 0.5^(1/0.3).
    layout.add (makeFloat (P::spliceFreq, "Splice", 0.5f, 60.0f, 0.3f, 0.5f, nullptr, spliceValueText, spliceValueFromText));
    layout.add (makeFloat (P::spliceDepth, "Splice Dpt", 0.0f, 100.0f, 1.0f, 100.0f, "%", integerValueText));
    layout.add (makeBool (P::splicePitch, "Splice Pitch", true));
    layout.add (makeBool (P::spliceAmp, "Splice Amp", true));
    layout.add (makeBool (P::delayOn, "Delay On", true));

    return layout;
}
