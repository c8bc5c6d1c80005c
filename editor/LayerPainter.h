#pragma once

#include "editor/PolygonCoverage.h"
#include "editor/Shadows.h"

// Paints into an image of four-byte pixels (ARGB, or PaddedRgbPixels) with the arithmetic of
// JUCE's software renderer, so that what it paints matches what a juce::Graphics on the same
// image would paint, pixel for pixel; but straight into the pixels, without a context's state,
// clip regions or edge tables.
class LayerPainter
{
public:
    explicit LayerPainter (juce::Image& target);

    // Copies area from an image of the same size and pixel layout.
    void copy (const juce::Image& source, juce::Rectangle<int> area);

    // Clears area to transparent (or black).
    void clear (juce::Rectangle<int> area);

    // Fills the shape in colour, as Graphics::fillPath with that colour would.
    void fill (PolygonCoverage& shape, juce::Colour colour);

    // Paints a mask at whole pixels position, clipped to area, as ShadowMask::draw paints it
    // through a context whose clip is area.
    void drawMask (const juce::Image& mask, juce::Point<int> position, juce::Colour colour, juce::Rectangle<int> area);

private:
    juce::Image::BitmapData bitmap;
};
