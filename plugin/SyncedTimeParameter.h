#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

namespace qv
{
// A parameter whose reading depends on whether the delay follows the host tempo.
class SyncedParameter
{
public:
    virtual ~SyncedParameter() = default;
    virtual void setSynced (bool shouldBeSynced) = 0;

protected:
    std::atomic<bool> isSynced { false };
};

// The delay time: a plain 0..1 value to the host, shown as seconds or, when synced, as the
// tempo division the tape delay will use.
class SyncedTimeParameter : public juce::RangedAudioParameter,
                            public SyncedParameter
{
public:
    SyncedTimeParameter (const juce::ParameterID& id, const juce::String& parameterName,
                         float secondsStart, float secondsEnd, float secondsSkew);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    void setSynced (bool shouldBeSynced) override;
    bool synced() const noexcept { return isSynced.load(); }

private:
    juce::NormalisableRange<float> range01 { 0.0f, 1.0f, 0.0f, 1.0f };
    juce::NormalisableRange<float> secondsRange;
    const juce::Array<float>* divisionValues;
    const juce::StringArray* divisionNames;
    std::atomic<float> normalisedValue { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncedTimeParameter)
};
} // namespace qv
