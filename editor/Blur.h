#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>

// A Gaussian blur of a single-channel image, approximated by three running-sum box passes in
// each direction: the cost per pixel does not depend on the radius. Blurs of a few pixels,
// where boxes are too coarse, use a sampled Gaussian of at most 16 taps instead. Pixels outside
// the image count as transparent.
namespace Blur
{
// The Gaussian approximated has a standard deviation of half the radius.
float standardDeviation (float radius) noexcept;

// Widths (odd) of the three box passes whose combined variance is nearest the Gaussian's.
std::array<int, 3> boxWidths (float radius) noexcept;

// How far, in pixels, the blur carries a shape's edge outwards.
int reach (float radius) noexcept;

// Blurs a SingleChannel image in place and says so; a radius below 0.5 leaves it unchanged.
bool apply (juce::Image& singleChannel, float radius);
} // namespace Blur
