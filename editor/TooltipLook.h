#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SharedInterface;

// How the editor's tooltips look: the product's Regular face at the window's scale, dark text
// on the face colour with a thin outline, or light text on the browser's near-black while the
// mouse is over the browser.
class TooltipLook : public juce::LookAndFeel_V4
{
public:
    explicit TooltipLook (SharedInterface& shared);

    void setDark (bool shouldBeDark) noexcept { dark = shouldBeDark; }
    bool isDark() const noexcept { return dark; }

    // The text's font: a little larger than the captions, never below a readable size.
    juce::Font tipFont() const;

    juce::Colour backgroundColour() const noexcept;
    juce::Colour textColour() const noexcept;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    static constexpr float fontUnits = 1.3f;
    static constexpr float minimumFontHeight = 12.0f;
    static constexpr float maximumLineUnits = 40.0f; // longer tips wrap

private:
    juce::TextLayout layout (const juce::String& text) const;
    float padding() const;

    SharedInterface& shared;
    bool dark = false;
};
