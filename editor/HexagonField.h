#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>

// The field of 8 rows × 24 flat hexagons on a tilted plane, seen in perspective, that the level
// display and the about view's background both draw: its constants for one width, and the
// projection of a point of the plane onto the component.
struct HexagonField
{
    // For a component width; the nearest row's cell rests at baseY; drive (0 to 1) stretches
    // the cells' heights.
    HexagonField (float width, float baseY, float drive = 0.0f);

    juce::Point<float> project (float x, float h, float z) const noexcept
    {
        const float q = 1.0f / ((z * c + h * s) * persp + 1.0f);
        return { x * q + cx, (h * c - z * s) * q + yOff };
    }

    // The outline of the cell centred at column x, height h and depth z.
    void hexagon (juce::Path& path, float colX, float h, float z) const;

    float r, p, rowPitch, halfP, x0, halfR, lift, s, c, persp, cx, yOff, heightScale, strokeW;
    std::array<float, 6> cosA {}, sinA {};
};
