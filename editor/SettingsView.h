#pragma once

#include "editor/SharedInterface.h"

#include <memory>

// The preferences overlay: tooltips, animation, glow and the tape's oversampling. Every switch
// takes effect at once; SAVE writes the global settings file and closes, a click outside the
// panel closes without writing. It darkens the editor and paints everything itself; its buttons
// are transparent hit areas. (A plug-in never runs standalone, so there is no audio-device part.)
class SettingsView : public juce::Component,
                     public juce::Button::Listener
{
public:
    explicit SettingsView (SharedInterface& shared);
    ~SettingsView() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    juce::Rectangle<float> getPanelBounds() const noexcept { return panelBounds; }

    static constexpr int oversamplingRadioGroup = 2001;

private:
    juce::TextButton& makeButton (std::unique_ptr<juce::TextButton>& button, const char* name, bool toggles, bool initialState);
    void drawToggleRow (juce::Graphics& g, juce::Button& button, const juce::String& caption, float rowY);
    void drawOversamplingRow (juce::Graphics& g, const juce::String& caption, float rowY);
    void close();

    SharedInterface& shared;
    float unit = 9.0f;
    juce::Rectangle<float> panelBounds;
    std::unique_ptr<juce::TextButton> tooltipsButton;
    std::unique_ptr<juce::TextButton> animationButton;
    std::unique_ptr<juce::TextButton> glowButton;
    std::unique_ptr<juce::TextButton> saveButton;
    std::unique_ptr<juce::TextButton> os1Button;
    std::unique_ptr<juce::TextButton> os2Button;
    std::unique_ptr<juce::TextButton> os4Button;

    JUCE_DECLARE_NON_COPYABLE (SettingsView)
};
