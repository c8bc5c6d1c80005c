#pragma once

#include "editor/ImageRuns.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

// The pixels a context draws into, when it is JUCE's software renderer drawing at whole
// pixels: its image (four bytes a pixel), where the user space's origin lies in it, and the
// clip as rectangles in user space. Painting opaque pixels straight into those rectangles is
// what drawing an opaque image there would do, without the copy through an image of our own.
// Any other context (a scaled or rotated one, an edge-table clip, a vector device) gives none.
struct SoftwareTarget
{
    juce::Image image;
    juce::Point<int> origin;
    juce::RectangleList<int> clip;

    static std::optional<SoftwareTarget> of (juce::Graphics&);

    // Graphics::drawImageAt (image, position) at full opacity for a premultiplied ARGB image,
    // straight into the target's pixels where it can (and the same pixels), else through g.
    // Given the image's runs, its clear stretches are skipped and its opaque ones copied.
    static void drawImageAt (juce::Graphics& g, const juce::Image& image, juce::Point<int> position, const ImageRuns* runs = nullptr);
};
