#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

namespace qv
{
// One choice parameter as a view on the message thread follows it: its choices, the index the
// view shows and the parameter's listener. The listener may run on the audio thread, where it
// only notes the value; a change made on the message thread is shown at once, any other at the
// next poll (every 30 ms).
class ChoiceFollower : public juce::AudioProcessorValueTreeState::Listener,
                       private juce::Timer
{
public:
    ChoiceFollower (juce::AudioProcessorValueTreeState& state, const juce::ParameterID& parameter);
    ~ChoiceFollower() override;

    void parameterChanged (const juce::String&, float newValue) override;

    // Message thread: shows the value last noted by the listener.
    void showLatest();

    static constexpr int pollIntervalMs = 30;

    juce::ParameterID parameterId;
    juce::StringArray choices;
    int index = 0;
    bool isBound = true;
    std::atomic<int> latestIndex { 0 };

protected:
    // Sets the parameter to the choice, as one gesture, while the view is bound to it.
    void setParameterIndex (int choice);

    // The shown index has changed (message thread).
    virtual void indexShown() = 0;

private:
    void timerCallback() override;

    juce::AudioProcessorValueTreeState& apvts;

    JUCE_DECLARE_NON_COPYABLE (ChoiceFollower)
};
} // namespace qv
