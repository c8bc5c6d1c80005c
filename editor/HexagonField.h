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

    using Corners = std::array<juce::Point<float>, 6>;

    // The corners of the cell centred at column x, height h and depth z, on the component.
    Corners corners (float colX, float h, float z) const noexcept;

    // Row g's cell of band i at a level: columns of odd rows are shifted by half a pitch.
    Corners cell (int row, int band, float level) const noexcept
    {
        const float shift = (row % 2) != 0 ? halfP : 0.0f;
        return corners ((float) band * p + x0 + shift, -level * heightScale - lift, (float) row * rowPitch + halfR);
    }

    static juce::Rectangle<float> boundsOf (const Corners& points) noexcept
    {
        return juce::Rectangle<float>::findAreaContainingPoints (points.data(), (int) points.size());
    }

    // How far past a cell its outline's mitred corners reach: less than the outline's width.
    float outlineMargin() const noexcept { return strokeW + 1.0f; }

    int glowRadius() const noexcept { return (int) (0.5f * r); }
    int glowSpread() const noexcept { return (int) (0.25f * r); }

    // The outline of a cell, or of the cell centred at column x, height h and depth z.
    static void hexagon (juce::Path& path, const Corners& points);
    void hexagon (juce::Path& path, float colX, float h, float z) const;

    // A cell's outline stroke as a filled ring (see the source): the outer polygon and the
    // inner one, the inner running the other way round.
    void outline (const Corners& points, Corners& outer, Corners& inner) const;

    float r, p, rowPitch, halfP, x0, halfR, lift, s, c, persp, cx, yOff, heightScale, strokeW;
    std::array<float, 6> cosA {}, sinA {};
};
