#pragma once

#include "editor/Animator.h"
#include "editor/Shadows.h"
#include "editor/UiPalette.h"
#include "presets/EmbeddedFaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv
{
// One entry of a pop-up view: the choice in grey, and over it the same text in the highlight
// colour with a soft halo, faded in and out over 400 ms. The view handles the mouse.
template <typename SharedInterface>
class PopViewItem : public juce::Component
{
public:
    explicit PopViewItem (SharedInterface& sharedToUse)
        : shared (sharedToUse)
    {
        setInterceptsMouseClicks (false, false);
    }

    // Moves the highlight towards target (0 unlit, 1 lit); heading there already changes nothing.
    void alphaTo (float target)
    {
        if (target == highlightTo && (highlightAnimator.isRunning() || highlight == target))
            return;

        highlightFrom = highlight;
        highlightTo = target;
        highlightAnimator.start ([this] (float t)
        {
            highlight = highlightFrom + (highlightTo - highlightFrom) * t;
            repaint();
        });
    }

    void resized() override { unit = shared.unit; }

    void paint (juce::Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat();
        g.setFont (shared.getFont (EmbeddedFaces::Weight::light, textScale * unit));
        g.setColour (uiPalette::outline);
        g.drawText (text, area, juce::Justification::centred, true);

        const auto lit = litColour();
        if (lit.isTransparent())
            return;

        const auto shadows = shared.shadows();
        if (shadows.isOn())
        {
            const LayerKey key { area.getWidth(), area.getHeight(), unit, textScale, (float) text.hashCode() };
            glow.get (key, Shadows::pixelScaleOf (g), [&] (float pixelScale)
            {
                return shadows.makeDropMask (textPath (g.getCurrentFont(), area), ((int) unit) / 2, 0, pixelScale);
            }).draw (g, lit);
        }

        g.setColour (lit);
        g.drawText (text, area, juce::Justification::centred, true);
    }

    // The highlight colour at the current level.
    juce::Colour litColour() const
    {
        const auto alpha = highlight <= 0.0f ? 0 : highlight >= 1.0f ? 255 : juce::roundToInt (highlight * 255.0f);
        return highlightColour.withAlpha ((juce::uint8) alpha);
    }

    SharedInterface& shared;
    CachedMask glow;
    float unit = 9.0f;
    juce::String text;
    Animator highlightAnimator { 400.0, CubicBezierEasing::easeInOutCubic(), &shared.animationClock };
    float highlightFrom = 0.0f, highlightTo = 0.0f, highlight = 0.0f;
    juce::Colour highlightColour = uiPalette::face;
    float textScale = 1.35f;

private:
    // The outline of the text as drawText lays it out.
    juce::Path textPath (const juce::Font& font, juce::Rectangle<float> area) const
    {
        juce::GlyphArrangement glyphs;
        glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), true);
        glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                              juce::Justification::centred);
        juce::Path path;
        glyphs.createPath (path);
        return path;
    }

    JUCE_DECLARE_NON_COPYABLE (PopViewItem)
};
} // namespace qv
