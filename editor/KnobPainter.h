#pragma once

#include "editor/KnobPaintInfo.h"

#include <juce_graphics/juce_graphics.h>
#include <functional>

class SharedInterface;

// The product's knob look: a raised disc with a light and a dark shadow, a track around it, a
// value arc in the knob's colour with an optional glow, a pointer dot, and a lower-case caption
// below that shows the value text while the knob is held.
namespace KnobPainter
{
using Painter = std::function<void (juce::Graphics&, const qv::KnobPaintInfo&)>;

// The third argument is accepted for callers that have a level to give; the look ignores it.
Painter createStandardPainter (SharedInterface& shared, bool showLabel, std::function<float()> glowLevel);

// Where the standard painter puts things, in the knob's coordinates, for a knob width and unit.
struct Geometry
{
    juce::Rectangle<float> disc;        // the disc's square; empty below 2.5 units wide
    juce::Point<float> centre;          // of the disc and the arcs
    float radius = 0.0f;                // of the track and the value arc
    float arcFrom = 0.0f, arcTo = 0.0f; // value arc, radians clockwise from twelve o'clock
    juce::Point<float> pointer;         // centre of the pointer dot
    juce::Rectangle<float> caption;     // where the caption is drawn
};

Geometry geometry (const qv::KnobPaintInfo& info, float unit);

// The caption's text, or empty when none is drawn.
juce::String captionText (const qv::KnobPaintInfo& info, bool showLabel);

// Whether the mode draws the dial (0 arc from the start, 2 from the top) or only the caption.
bool drawsDial (int mode) noexcept;

// Draws with the standard look; what the painter made by createStandardPainter runs.
void paintStandard (juce::Graphics& g, const qv::KnobPaintInfo& info, SharedInterface& shared, bool showLabel);
} // namespace KnobPainter
