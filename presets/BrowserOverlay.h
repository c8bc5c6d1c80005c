#pragma once

#include "plugin/Platform.h"

#include <juce_gui_basics/juce_gui_basics.h>

// What the windows over the browser share (the save window and the questions): each covers the
// browser, dims it and draws a panel in its middle, in the browser's palette and at its unit.
class BrowserOverlay : public juce::Component
{
public:
    float unit = 9.0f;
    // The interface language as a lower-case code; English texts are drawn larger. The
    // environment's unless the owner (or a test) sets another.
    juce::String language = Platform::userInterfaceLanguage();

protected:
    // The window has the browser's bounds, so the browser's unit is a hundredth of its width.
    float layoutUnit() const;
    void removeFromParent();
    // The dimmed browser and the panel at panelArea.
    void paintBackdrop (juce::Graphics&) const;
    // A button's face in one fill while the mouse is over it and another at rest, with its
    // caption in the current font.
    void paintButtonFace (juce::Graphics&, const juce::Button&, juce::Colour overFill, juce::Colour restingFill,
                          const juce::String& caption) const;
    static juce::Rectangle<int> rounded (float x, float y, float w, float h);

    juce::Rectangle<float> panelArea;
};
