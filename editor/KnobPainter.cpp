/*
 * Draws the standard knob from a KnobPaintInfo. geometry derives every position from the knob's
 * width and the layout unit. paintWhole draws the caption, the fixed body, the value arc with its
 * optional glow, and the pointer dot. paintStandard wraps that in the knob's cached whole-knob
 * image whenever the knob supplies layers. Inside paintWhole the body and the glow mask are cached
 * again under their own keys, so a value change reuses the body image. createStandardPainter
 * captures the shared interface by reference, so that interface must outlive every painter it
 * returns.
 */
#include "editor/KnobPainter.h"

#include "editor/Knob.h"
#include "editor/Shadows.h"
#include "editor/SharedInterface.h"
#include "editor/UiPalette.h"

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float halfPi = juce::MathConstants<float>::halfPi;

const juce::PathStrokeType thinStroke (float unit)
{
    // A stroke a tenth of a unit wide, so at unit 10 it is 1 pixel.
    return { 0.1f * unit, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded };
}

juce::Path arcPath (const KnobPainter::Geometry& geo, float from, float to)
{
    juce::Path arc;
    arc.addCentredArc (geo.centre.x, geo.centre.y, geo.radius, geo.radius, 0.0f, from, to, true);
    return arc;
}

// Disc, its shadows, outline and the track: everything that does not move with the value.
void paintBody (juce::Graphics& g, const KnobPainter::Geometry& geo, const qv::KnobPaintInfo& info,
                const Shadows& shadows, float u)
{
    // The disc is empty once the knob is 2.5 units wide or less; the track below is still stroked.
    if (! geo.disc.isEmpty())
    {
        juce::Path disc;
        disc.addEllipse (geo.disc);
        const auto px = [] (float v) { return juce::roundToInt (v); };
        // px rounds unit multiples to whole pixels; at u = 10 the light shadow has radius 8 and
        // offset −4 (up and left), and the dark one has radius 12 and offset 5 (down and right).
        shadows.drawDropShadow (g, disc, { juce::Colours::white.withAlpha ((juce::uint8) 0x4c), px (0.8f * u), { px (-0.4f * u), px (-0.4f * u) }, 0 });
        shadows.drawDropShadow (g, disc, { uiPalette::ink.withAlpha ((juce::uint8) 0x4c), px (1.2f * u), { px (0.5f * u), px (0.5f * u) }, 0 });
        g.setColour (uiPalette::face);
        g.fillPath (disc);
        shadows.drawInnerShadow (g, disc, { uiPalette::ink.withAlpha ((juce::uint8) 0x33), px (u), { px (0.3f * u), px (0.3f * u) }, 0 });
        g.setColour (uiPalette::ink);
        g.strokePath (disc, thinStroke (u));
    }

    g.setColour (uiPalette::ink);
    g.strokePath (arcPath (geo, info.rotaryStartAngle, info.rotaryEndAngle), thinStroke (u));
}
} // namespace

namespace KnobPainter
{
bool drawsDial (int mode) noexcept
{
    // Any mode other than 0 or 2 gets only the caption.
    return mode == 0 || mode == 2;
}

Geometry geometry (const qv::KnobPaintInfo& info, float u)
{
    const float w = info.bounds.getWidth();
    Geometry geo;
    // Worked example with width 40 and u = 10: the disc is 15 wide at (12.5, 12.5), the centre is
    // (20, 20), the track radius is 15, and the caption starts at y 35 and is 35 high. Both centre
    // coordinates come from the width, so the dial sits in the top square and the caption sits
    // below it.
    const float diameter = juce::jmax (0.0f, w - 2.5f * u);
    geo.disc = { 1.25f * u, 1.25f * u, diameter, diameter };
    geo.centre = { w * 0.5f, w * 0.5f };
    geo.radius = juce::jmax (0.0f, w - u) * 0.5f;
    // Mode 2 starts the arc at 2π (the top), so it runs either way from there toward the value
    // angle.
    geo.arcFrom = info.mode == 2 ? twoPi : info.rotaryStartAngle;
    geo.arcTo = info.angle;
    // Subtracting π/2 turns JUCE's clockwise-from-twelve angle into the x-axis angle that cos and
    // sin expect; angle 2π gives (centre.x, centre.y − radius).
    geo.pointer = geo.centre + juce::Point<float> (std::cos (info.angle - halfPi), std::sin (info.angle - halfPi)) * geo.radius;
    geo.caption = { 0.0f, w - 0.5f * u, w, 3.5f * u };
    return geo;
}

juce::String captionText (const qv::KnobPaintInfo& info, bool showLabel)
{
    if (! showLabel || info.label.isEmpty())
        return {};
    // Only a non-empty label gives a caption, even while the knob is held.
    return info.isMouseDown ? info.valueText : info.label.toLowerCase();
}

namespace
{
void paintWhole (juce::Graphics& g, const qv::KnobPaintInfo& info, SharedInterface& shared, bool showLabel);
}

void paintStandard (juce::Graphics& g, const qv::KnobPaintInfo& info, SharedInterface& shared, bool showLabel)
{
    if (info.layers == nullptr)
    {
        paintWhole (g, info, shared, showLabel);
        return;
    }

    // The level display behind the knobs repaints them on every frame while nothing of the
    // knob changes: the finished knob is kept as an image until its value, caption, colour,
    // size or the glow setting changes.
    const auto caption = (juce::uint32) captionText (info, showLabel).hashCode();
    const auto argb = info.colour.getARGB();
    // The colour and the caption hash are each split into 16-bit halves, because a float holds
    // integers exactly only up to 2^24, and a whole 32-bit value would let two different values
    // share a key.
    const LayerKey key { info.bounds.getWidth(), info.bounds.getHeight(), shared.unit, shared.processor.interfaceSettings().glowRenderer ? 1.0f : 0.0f,
                         info.angle, info.rotaryStartAngle, info.rotaryEndAngle, (float) info.mode,
                         (float) (argb >> 16), (float) (argb & 0xffff), (float) (caption >> 16), (float) (caption & 0xffff) };
    info.layers->whole.draw (g, info.bounds.getSmallestIntegerContainer(), key,
                             [&] (juce::Graphics& layer) { paintWhole (layer, info, shared, showLabel); });
}

namespace
{
void paintWhole (juce::Graphics& g, const qv::KnobPaintInfo& info, SharedInterface& shared, bool showLabel)
{
    const float u = shared.unit;
    const auto geo = geometry (info, u);
    const auto shadows = shared.shadows();

    if (const auto caption = captionText (info, showLabel); caption.isNotEmpty())
    {
        g.setFont (shared.getFont (EmbeddedFaces::Weight::semibold, 1.75f * u));
        g.setColour (uiPalette::ink);
        g.drawText (caption, geo.caption, juce::Justification::centredTop, true);
    }

    if (! drawsDial (info.mode))
        return;

    if (info.layers != nullptr)
    {
        // This key leaves out the angle and the colour because the body depends on neither, so
        // turning the knob reuses the body image.
        const LayerKey key { info.bounds.getWidth(), info.bounds.getHeight(), u, shadows.isOn() ? 1.0f : 0.0f,
                             info.rotaryStartAngle, info.rotaryEndAngle };
        // The disc and its shadows end about a unit below the disc's square; the caption is
        // drawn apart, so the layer stops there.
        const auto area = info.bounds.withHeight (juce::jmin (info.bounds.getHeight(), info.bounds.getWidth() + 1.5f * u));
        info.layers->body.draw (g, area.getSmallestIntegerContainer(), key,
                                [&] (juce::Graphics& layer) { paintBody (layer, geo, info, shadows, u); });
    }
    else
    {
        paintBody (g, geo, info, shadows, u);
    }

    const juce::PathStrokeType arcStroke (0.2f * u, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded);
    // Rounding of the angle must not leave a dot of arc (and glow) at rest.
    if (std::abs (geo.arcTo - geo.arcFrom) > 1.0e-4f)
    {
        const auto arc = arcPath (geo, geo.arcFrom, geo.arcTo);
        if (shadows.isOn())
        {
            // A soft halo: spread by a whole unit the glow became a solid band 2.2 units wide,
            // cut off square by the knob's bounds, so it is blurred from the stroke itself.
            const int radius = (int) (0.5f * u);
            const int spread = 0;
            const auto makeGlow = [&] (float pixelScale)
            {
                juce::Path stroked;
                arcStroke.createStrokedPath (stroked, arc);
                return shadows.makeDropMask (stroked, radius, spread, pixelScale);
            };
            // The mask is built at the context's pixel scale so the blur stays sharp on scaled
            // displays.
            const float pixelScale = Shadows::pixelScaleOf (g);
            if (info.layers != nullptr)
            {
                // The key has no colour because the mask is colourless and is tinted only when
                // drawn.
                const LayerKey key { info.bounds.getWidth(), u, geo.arcFrom, geo.arcTo, info.rotaryStartAngle };
                info.layers->arcGlow.get (key, pixelScale, makeGlow).draw (g, info.colour);
            }
            else
            {
                makeGlow (pixelScale).draw (g, info.colour);
            }
        }
        // The solid arc is stroked over its glow.
        g.setColour (info.colour);
        g.strokePath (arc, arcStroke);
    }

    const float dot = 0.3f * u;
    g.setColour (info.colour);
    g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre (geo.pointer));
}
} // namespace

// The third argument is unnamed and never read.
Painter createStandardPainter (SharedInterface& shared, bool showLabel, std::function<float()>)
{
    return [&shared, showLabel] (juce::Graphics& g, const qv::KnobPaintInfo& info)
    {
        paintStandard (g, info, shared, showLabel);
    };
}
} // namespace KnobPainter
