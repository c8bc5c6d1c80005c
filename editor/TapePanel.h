#pragma once

#include "editor/Knob.h"
#include "editor/SharedInterface.h"

#include <array>
#include <memory>

// The overlay with the tape-wear controls that do not fit on the face: Wow and Flutter, the
// splices' length and depth, and two switches choosing what a splice does. It draws a raised
// card and the switches itself; the real buttons behind the switches are transparent.
class TapePanel : public juce::Component,
                  public juce::Button::Listener
{
public:
    explicit TapePanel (SharedInterface& shared);

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    // Shows the panel at the bounds of the last layout, in front with focus, or hides it.
    void setShowing (bool show);

    // The card, in the panel's coordinates: the panel less a unit on every side for its shadow.
    juce::Rectangle<float> getCardArea() const;

    qv::Knob* getKnob (int index) const { return knobs[(size_t) index].get(); }
    juce::TextButton* getPitchButton() const { return pitchButton.get(); }
    juce::TextButton* getAmpButton() const { return ampButton.get(); }

private:
    void drawToggle (juce::Graphics& g, juce::Button& button, const juce::String& caption);

    SharedInterface& shared;
    float unit = 9.0f;
    juce::Rectangle<int> storedBounds;
    std::array<std::unique_ptr<qv::Knob>, 4> knobs;
    std::unique_ptr<juce::TextButton> pitchButton;
    std::unique_ptr<juce::TextButton> ampButton;

    JUCE_DECLARE_NON_COPYABLE (TapePanel)
};
