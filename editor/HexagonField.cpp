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
    const float q0 = 1.0f / ((-lift * s + c * halfR) * persp + 1.0f);
    yOff = baseY - q0 * (-lift * c - s * halfR);
    heightScale = (drive * 1.2f + 1.0f) * (r * 2.45f);
    strokeW = juce::jmax (r * 0.05f, 0.5f);
    for (int j = 0; j < 6; ++j)
    {
        const float a = (float) j * juce::MathConstants<float>::pi / 3.0f + juce::MathConstants<float>::pi / 6.0f;
        cosA[(size_t) j] = std::cos (a) * r;
        sinA[(size_t) j] = std::sin (a) * r;
    }
}

void HexagonField::hexagon (juce::Path& path, float colX, float h, float z) const
{
    path.clear();
    for (size_t j = 0; j < 6; ++j)
    {
        const auto point = project (colX + cosA[j], h, z + sinA[j]);
        if (j == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    path.closeSubPath();
}
