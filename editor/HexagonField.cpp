/*
 * Sets up, for one component width, every constant the field's perspective needs. It builds a
 * cell's six projected corners from precomputed offsets, and traces them as a path or as a mitred
 * ring for the outline. `corners` feeds both `hexagon` and `outline`. Everything derives from `r`,
 * so the field scales with the width.
 */
#include "editor/HexagonField.h"

#include <cmath>

HexagonField::HexagonField (float width, float baseY, float drive)
{
    r = width * 0.92f / 41.569218f;
    p = r * 1.7320508f;
    rowPitch = r * 1.5f;
    halfP = p * 0.5f;
    x0 = halfP - p * 24.0f * 0.5f;
    halfR = r * 0.5f;
    lift = r * 1.1f;
    s = std::sin (1.3f);
    c = std::cos (1.3f);
    persp = 1.0f / (9.0f * r);
    cx = width * 0.5f;
    // `q0` is the projection's scale at the front row's centre, at depth `halfR` and height
    // `-lift`.
    const float q0 = 1.0f / ((-lift * s + c * halfR) * persp + 1.0f);
    // Chosen so that `project` puts that centre exactly at `baseY`.
    yOff = baseY - q0 * (-lift * c - s * halfR);
    // Cell heights grow with `drive`. At `drive` 1 they are 2.2 times as tall as at 0.
    heightScale = (drive * 1.2f + 1.0f) * (r * 2.45f);
    // The stroke never drops below half a pixel.
    strokeW = juce::jmax (r * 0.05f, 0.5f);
    for (int j = 0; j < 6; ++j)
    {
        // The corners start at π/6 and step by π/3, scaled by `r` in the next lines.
        const float a = (float) j * juce::MathConstants<float>::pi / 3.0f + juce::MathConstants<float>::pi / 6.0f;
        cosA[(size_t) j] = std::cos (a) * r;
        sinA[(size_t) j] = std::sin (a) * r;
    }
}

HexagonField::Corners HexagonField::corners (float colX, float h, float z) const noexcept
{
    Corners points;
    for (size_t j = 0; j < 6; ++j)
        points[j] = project (colX + cosA[j], h, z + sinA[j]);
    return points;
}

void HexagonField::hexagon (juce::Path& path, const Corners& points)
{
    path.clear();
    path.startNewSubPath (points[0]);
    for (size_t j = 1; j < 6; ++j)
        path.lineTo (points[j]);
    path.closeSubPath();
}

void HexagonField::hexagon (juce::Path& path, float colX, float h, float z) const
{
    hexagon (path, corners (colX, h, z));
}

// The outline as the stroker makes it for a closed convex shape with mitred corners: the
// outline moved out by half the width and, reversed, moved in by half the width. Built
// directly it skips the general stroker, which dominated the field's cost.
void HexagonField::outline (const Corners& points, Corners& outer, Corners& inner) const
{
    std::array<juce::Point<float>, 6> normals;
    // Twice the signed area, by the shoelace sum. Its sign tells which way round the corners run.
    float turn = 0.0f;
    for (size_t j = 0; j < 6; ++j)
    {
        const auto a = points[j], b = points[(j + 1) % 6];
        const auto d = b - a;
        const float length = std::sqrt (d.x * d.x + d.y * d.y);
        normals[j] = length > 0.0f ? juce::Point<float> (d.y / length, -d.x / length) : juce::Point<float>();
        turn += a.x * b.y - b.x * a.y;
    }
    // The sign is flipped with the winding so that `outer` always lies outside, whichever way the
    // points turn.
    const float half = strokeW * 0.5f * (turn >= 0.0f ? -1.0f : 1.0f);
    std::array<juce::Point<float>, 6> miters;
    for (size_t j = 0; j < 6; ++j)
    {
        const auto n0 = normals[(j + 5) % 6], n1 = normals[j];
        // k is one plus the cosine between neighbouring edge normals. In a regular hexagon, k is
        // 1.5 and the mitre is about 1.15 times `half`.
        const float k = 1.0f + n0.x * n1.x + n0.y * n1.y;
        // Near-opposite edges would make the mitre huge, so the offset falls back to a plain one
        // along the edge's normal.
        miters[j] = k > 0.1f ? (n0 + n1) * (half / k) : n1 * half;
    }
    for (size_t j = 0; j < 6; ++j)
    {
        outer[j] = points[j] + miters[j];
        // Reversed order: j = 0 takes corner 0, j = 1 corner 5, and so on.
        inner[j] = points[(6 - j) % 6] - miters[(6 - j) % 6];
    }
}
