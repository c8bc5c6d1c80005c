#pragma once

#include "editor/ImageRuns.h"
#include "editor/PolygonCoverage.h"
#include "editor/Shadows.h"

// Paints into an image of four-byte pixels (ARGB, or PaddedRgbPixels) with the arithmetic of
// JUCE's software renderer, so that what it paints matches what a juce::Graphics on the same
// image would paint, pixel for pixel; but straight into the pixels, without a context's state,
// clip regions or edge tables.
class LayerPainter
{
public:
    // origin: where the painter's (0, 0) lies in the target; every area and shape given to it
    // must lie inside the target once moved there.
    explicit LayerPainter (juce::Image& target, juce::Point<int> origin = {});

    // Copies area from an image of four-byte pixels whose (0, 0) is the painter's. Onto an ARGB
    // target an opaque (RGB) source's pixels become opaque ARGB ones, as drawing it would make them.
    void copy (const juce::Image& source, juce::Rectangle<int> area);

    // Clears area to transparent (or black).
    void clear (juce::Rectangle<int> area);

    // Fills the shape in colour, as Graphics::fillPath with that colour would.
    void fill (PolygonCoverage& shape, juce::Colour colour);

    // Draws a premultiplied ARGB image with its top left at position, clipped to area, over what
    // is there, as Graphics::drawImageAt at full opacity does.
    void drawImage (const juce::Image& source, juce::Point<int> position, juce::Rectangle<int> area);

    // The same pixels, given the source's runs: its clear stretches skipped, its opaque ones copied.
    void drawImage (const juce::Image& source, const ImageRuns& runs, juce::Point<int> position, juce::Rectangle<int> area);

    // Paints a mask at whole pixels position, clipped to area, as ShadowMask::draw paints it
    // through a context whose clip is area.
    void drawMask (const juce::Image& mask, juce::Point<int> position, juce::Colour colour, juce::Rectangle<int> area);

private:
    juce::Image::BitmapData bitmap;
    juce::Point<int> origin;
    juce::Rectangle<int> bounds; // the target's, in the painter's coordinates

    juce::PixelARGB* pixelAt (int x, int y) const noexcept
    {
        return reinterpret_cast<juce::PixelARGB*> (bitmap.getPixelPointer (x + origin.x, y + origin.y));
    }
};
