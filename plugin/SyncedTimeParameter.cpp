/*
 * Stores the delay time as a normalised value in an atomic, so the host's get and set need no
 * lock. The value is turned into text one of two ways, chosen by the synced flag that setSynced
 * stores. Unsynced, it is mapped through the seconds range and shown with two decimals and "s".
 * Synced, it becomes an index into the tempo division names.
 */
#include "plugin/SyncedTimeParameter.h"

#include "dsp/TempoDivisions.h"

namespace qv
{
SyncedTimeParameter::SyncedTimeParameter (const juce::ParameterID& id, const juce::String& parameterName,
                                          float secondsStart, float secondsEnd, float secondsSkew)
    : juce::RangedAudioParameter (id, parameterName),
      secondsRange (secondsStart, secondsEnd, 0.0f, secondsSkew),
      divisionValues (&tempoDivisionValues),
      divisionNames (&tempoDivisionNames)
{
}

float SyncedTimeParameter::getValue() const { return normalisedValue.load(); }

void SyncedTimeParameter::setValue (float newValue) { normalisedValue.store (newValue); }

// The seconds range's start read as a normalised value: 0.02, which is also the shortest time.
float SyncedTimeParameter::getDefaultValue() const { return secondsRange.start; }

juce::String SyncedTimeParameter::getText (float v, int maximumStringLength) const
{
    if (isSynced.load())
    {
        const int index = tempoDivisionIndex (v);
        // An index outside the names list gives empty text.
        return juce::isPositiveAndBelow (index, divisionNames->size()) ? (*divisionNames)[index] : juce::String();
    }

    // Clamped first, so a value outside 0..1 still maps inside the seconds range.
    const float seconds = secondsRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v));
    auto text = juce::String (seconds, 2) + "s";
    // A maximum of zero or less means the text is not cut.
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

// Typed entry of a time is not supported.
float SyncedTimeParameter::getValueForText (const juce::String&) const { return -1.0f; }

// The host always sees a plain linear 0..1 range; the seconds range is used only to make text.
const juce::NormalisableRange<float>& SyncedTimeParameter::getNormalisableRange() const { return range01; }

void SyncedTimeParameter::setSynced (bool shouldBeSynced) { isSynced.store (shouldBeSynced); }
} // namespace qv
