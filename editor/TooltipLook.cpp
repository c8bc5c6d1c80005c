/*
 * Sizes, places and paints tooltips from the shared font and unit. layout is used for both the
 * bounds and the drawing, so the window fits the text it draws, and dark switches between the
 * browser's colours and the face's.
 */
#include "editor/TooltipLook.h"

#include "editor/SharedInterface.h"
#include "editor/UiPalette.h"
#include "presets/BrowserPalette.h"

TooltipLook::TooltipLook (SharedInterface& sharedToUse)
    : shared (sharedToUse)
{
}

juce::Font TooltipLook::tipFont() const
{
    // The height never drops below minimumFontHeight, however small the unit is.
    return shared.getFont (EmbeddedFaces::Weight::regular, juce::jmax (minimumFontHeight, fontUnits * shared.unit));
}

juce::Colour TooltipLook::backgroundColour() const noexcept
{
    return dark ? browserPalette::dark : uiPalette::face;
}

juce::Colour TooltipLook::textColour() const noexcept
{
    return dark ? browserPalette::light : uiPalette::ink;
}

float TooltipLook::padding() const
{
    return tipFont().getHeight() * 0.5f;
}

juce::TextLayout TooltipLook::layout (const juce::String& text) const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append (text, tipFont(), textColour());
    juce::TextLayout tl;
    // Lines are balanced to a width of at least 200 pixels, or maximumLineUnits units when that is
    // wider.
    tl.createLayoutWithBalancedLineLengths (s, juce::jmax (200.0f, maximumLineUnits * shared.unit));
    return tl;
}

juce::Rectangle<int> TooltipLook::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea)
{
    const auto tl = layout (tipText);
    const float pad = padding();
    const int w = (int) std::ceil (tl.getWidth() + 2.0f * pad);
    // The width gets a full pad on each side, while the height gets one pad in total, half above
    // and half below, which matches the reduced (pad, pad × 0.5) used when drawing.
    const int h = (int) std::ceil (tl.getHeight() + pad);
    // Beside the pointer, away from the screen's nearer edges, as JUCE places its own.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void TooltipLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // The window is opaque and square: fill all of it, then a one-pixel frame.
    g.fillAll (backgroundColour());
    g.setColour (dark ? browserPalette::grey.withAlpha (0.5f) : uiPalette::inkSecondary.withAlpha ((juce::uint8) 0x99));
    // The frame is one pixel wide on the window's own edges, in a half-alpha grey when dark or a
    // 0x99-alpha secondary ink otherwise.
    g.drawRect (0, 0, width, height, 1);

    const float pad = padding();
    layout (text).draw (g, juce::Rectangle<float> ((float) width, (float) height).reduced (pad, pad * 0.5f));
}
