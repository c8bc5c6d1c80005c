/*
 * Follows one choice parameter for a view on the message thread. The constructor reads the choices
 * and the current index, then registers as the parameter's listener and starts a poll. The
 * listener only notes the new index, and the notice reaches `indexShown` through `showLatest`,
 * either at once or from the timer. `setParameterIndex` writes back while `isBound` holds.
 */
#include "editor/ChoiceFollower.h"

namespace qv
{
ChoiceFollower::ChoiceFollower (juce::AudioProcessorValueTreeState& state, const juce::ParameterID& parameter)
    : parameterId (parameter), apvts (state)
{
    if (auto* p = apvts.getParameter (parameterId.getParamID()))
    {
        choices = p->getAllValueStrings();
        // `getValue` is normalised, so converting it back gives the choice index.
        index = (int) p->convertFrom0to1 (p->getValue());
    }
    latestIndex = index;
    apvts.addParameterListener (parameterId.getParamID(), this);
    startTimer (pollIntervalMs);
}

ChoiceFollower::~ChoiceFollower()
{
    stopTimer();
    apvts.removeParameterListener (parameterId.getParamID(), this);
}

void ChoiceFollower::parameterChanged (const juce::String&, float newValue)
{
    // The listener receives the parameter's own range, so the cast yields the index.
    latestIndex = (int) newValue;
    // Off the message thread the noted index waits for `timerCallback`.
    if (juce::MessageManager::existsAndIsCurrentThread())
        showLatest();
}

void ChoiceFollower::showLatest()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int latest = latestIndex.load();
    // `indexShown` fires only on a real change, so a value shown at once is not shown again by the
    // poll.
    if (latest == index)
        return;
    index = latest;
    indexShown();
}

void ChoiceFollower::setParameterIndex (int choice)
{
    if (! isBound)
        return;
    if (auto* parameter = apvts.getParameter (parameterId.getParamID()))
    {
        // Wrapping the one write in a gesture lets the host record it as a single edit.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) choice));
        parameter->endChangeGesture();
    }
}

void ChoiceFollower::timerCallback()
{
    if (latestIndex.load() != index)
        showLatest();
}
} // namespace qv
