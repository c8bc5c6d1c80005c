#pragma once

#include "presets/BrowserOverlay.h"

#include <array>
#include <memory>

// A question over the browser with two answers, the action and "Cancel", side by side under two
// lines of text in a panel of 30 × 16 units. What the answers do is the question's own.
class BrowserQuestion : public BrowserOverlay,
                        public juce::Button::Listener
{
public:
    // 0: the action, 1: "Cancel".
    juce::Button& getButton (int index) { return *buttons[(size_t) index]; }

    void resized() override;

protected:
    BrowserQuestion (const char* actionId, juce::Typeface::Ptr boldTypeface);

    // The bold face (JUCE's default without one) at a height.
    juce::Font boldFont (float height) const;
    // Both answers, their captions translated.
    void paintAnswers (juce::Graphics&) const;

    std::array<std::unique_ptr<juce::TextButton>, 2> buttons;

private:
    juce::Typeface::Ptr boldTypeface;
};
