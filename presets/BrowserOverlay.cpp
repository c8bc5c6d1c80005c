/*
 * Layout and drawing helpers for the browser's overlay windows. Each window measures in a unit
 * taken from its own width, paints a dimmed backdrop with a rounded panel at panelArea, and draws
 * button faces whose fill and text colour switch while the mouse is over them.
 */
#include "presets/BrowserOverlay.h"

#include "presets/BrowserPalette.h"

float BrowserOverlay::layoutUnit() const
{
    // Example: a window 800 pixels wide gives 8.0. Before the window has any width, the unit field
    // is used instead.
    return getWidth() > 0 ? (float) getWidth() * 0.01f : unit;
}

void BrowserOverlay::removeFromParent()
{
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

void BrowserOverlay::paintBackdrop (juce::Graphics& g) const
{
    const auto u = layoutUnit();
    // The whole window is dimmed first, then the panel is filled and outlined over it with a line
    // a tenth of a unit thick.
    g.fillAll (browserPalette::black.withAlpha ((juce::uint8) 0xbf));
    g.setColour (browserPalette::black);
    g.fillRoundedRectangle (panelArea, u);
    g.setColour (browserPalette::grey);
    g.drawRoundedRectangle (panelArea, u, 0.1f * u);
}

void BrowserOverlay::paintButtonFace (juce::Graphics& g, const juce::Button& button, juce::Colour overFill, juce::Colour restingFill,
                                      const juce::String& caption) const
{
    const bool over = button.isOver();
    const auto bounds = button.getBounds().toFloat();
    g.setColour (over ? overFill : restingFill);
    g.fillRoundedRectangle (bounds, 0.5f * layoutUnit());
    g.setColour (over ? browserPalette::black : browserPalette::light);
    g.drawText (caption, bounds, juce::Justification::centred, true);
}

juce::Rectangle<int> BrowserOverlay::rounded (float x, float y, float w, float h)
{
    // Each value is rounded on its own, so x 10.4 with width 20.4 gives 10 and 20.
    return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) };
}
