#include "editor/VellomarEyeCandy.h"

#include "editor/Shadows.h"
#include "editor/UiPalette.h"

#include <cmath>

namespace
{
float rawValue (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) * 0.01f : 0.0f;
}

// The field's constants for one frame, computed once from the component's size.
struct Field
{
    Field (float width, float height, float unit, float drive)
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
        yOff = height - 16.25f * unit - q0 * (-lift * c - s * halfR);
        heightScale = (drive * 1.2f + 1.0f) * (r * 2.45f);
        strokeW = juce::jmax (r * 0.05f, 0.5f);
        for (int j = 0; j < 6; ++j)
        {
            const float a = (float) j * juce::MathConstants<float>::pi / 3.0f + juce::MathConstants<float>::pi / 6.0f;
            cosA[(size_t) j] = std::cos (a) * r;
            sinA[(size_t) j] = std::sin (a) * r;
        }
    }

    juce::Point<float> project (float x, float h, float z) const noexcept
    {
        const float q = 1.0f / ((z * c + h * s) * persp + 1.0f);
        return { x * q + cx, (h * c - z * s) * q + yOff };
    }

    using Corners = std::array<juce::Point<float>, 6>;

    Corners corners (float colX, float h, float z) const noexcept
    {
        Corners points;
        for (size_t j = 0; j < 6; ++j)
            points[j] = project (colX + cosA[j], h, z + sinA[j]);
        return points;
    }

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

    static void hexagon (juce::Path& path, const Corners& points)
    {
        path.clear();
        path.startNewSubPath (points[0]);
        for (size_t j = 1; j < 6; ++j)
            path.lineTo (points[j]);
        path.closeSubPath();
    }

    void hexagon (juce::Path& path, float colX, float h, float z) const
    {
        hexagon (path, corners (colX, h, z));
    }

    // The outline as the stroker makes it for a closed convex shape with mitred corners: the
    // outline moved out by half the width and, reversed, moved in by half the width. Built
    // directly it skips the general stroker, which dominated the field's cost.
    void outline (juce::Path& path, const Corners& points) const
    {
        std::array<juce::Point<float>, 6> normals;
        float turn = 0.0f;
        for (size_t j = 0; j < 6; ++j)
        {
            const auto a = points[j], b = points[(j + 1) % 6];
            const auto d = b - a;
            const float length = std::sqrt (d.x * d.x + d.y * d.y);
            normals[j] = length > 0.0f ? juce::Point<float> (d.y / length, -d.x / length) : juce::Point<float>();
            turn += a.x * b.y - b.x * a.y;
        }
        const float half = strokeW * 0.5f * (turn >= 0.0f ? -1.0f : 1.0f);
        std::array<juce::Point<float>, 6> miters;
        for (size_t j = 0; j < 6; ++j)
        {
            const auto n0 = normals[(j + 5) % 6], n1 = normals[j];
            const float k = 1.0f + n0.x * n1.x + n0.y * n1.y;
            miters[j] = k > 0.1f ? (n0 + n1) * (half / k) : n1 * half;
        }
        path.clear();
        path.startNewSubPath (points[0] + miters[0]);
        for (size_t j = 1; j < 6; ++j)
            path.lineTo (points[j] + miters[j]);
        path.closeSubPath();
        path.startNewSubPath (points[0] - miters[0]);
        for (size_t j = 6; --j > 0;)
            path.lineTo (points[j] - miters[j]);
        path.closeSubPath();
    }

    float r, p, rowPitch, halfP, x0, halfR, lift, s, c, persp, cx, yOff, heightScale, strokeW;
    std::array<float, 6> cosA {}, sinA {};
};
} // namespace

VellomarEyeCandy::VellomarEyeCandy (SharedInterface& sharedToUse, juce::int64 seed)
    : shared (sharedToUse)
{
    if (seed != 0)
        random.setSeed (seed);

    for (auto& row : thresholds)
        for (auto& cell : row)
            cell = random.nextFloat();

    bandSource = [this] (Bands& destination) { return shared.processor.analyser.copyBandLevels (destination); };
}

VellomarEyeCandy::~VellomarEyeCandy() = default;

void VellomarEyeCandy::resized()
{
    unit = shared.unit;
    lastFieldArea = getLocalBounds();
}

void VellomarEyeCandy::updateLevels()
{
    if (! shared.processor.animationPlayer)
        return;

    Bands db {};
    db.fill (floorDb);
    const auto frames = bandSource ? bandSource (db) : lastFrameCount;
    if (frames != lastFrameCount)
    {
        lastFrameCount = frames;
        updatesWithoutFrame = 0;
    }
    else if (updatesWithoutFrame < staleAfterUpdates)
    {
        ++updatesWithoutFrame;
    }

    // No audio arrives: the last frame's levels are old news, so the field falls away.
    if (updatesWithoutFrame >= staleAfterUpdates)
        db.fill (floorDb);

    for (size_t b = 0; b < levels.size(); ++b)
    {
        const float target = juce::jlimit (0.0f, 1.0f, (db[b] - floorDb) / -floorDb);
        const float k = target > levels[b] ? riseFactor : fallFactor;
        levels[b] += (target - levels[b]) * k;
    }

    drive = rawValue (shared.processor.rawParameterValues[0]);
    feedback = rawValue (shared.processor.rawParameterValues[6]);

    for (size_t row = history.size() - 1; row > 0; --row)
        history[row] = history[row - 1];
    history[0] = levels;

    phase += phaseStep;

    // Only the part the cells and the glow covered last time or cover now changes: the knobs
    // and panels below the field are left alone.
    const auto area = fieldArea();
    repaint (area.getUnion (lastFieldArea));
    lastFieldArea = area;
}

float VellomarEyeCandy::cellLevel (int row, int band) const noexcept
{
    const float idle = (std::sin (phase * 0.7f - (float) row * 0.45f + (float) band * 0.3f) * 0.5f + 0.5f) * 0.06f;
    return juce::jmax (idle, history[(size_t) row][(size_t) band]);
}

juce::Rectangle<int> VellomarEyeCandy::fieldArea() const
{
    if (getWidth() < 4 || getHeight() < 4)
        return {};

    const Field f ((float) getWidth(), (float) getHeight(), unit, drive);
    juce::Rectangle<float> area;
    for (int row = 0; row < numRows; ++row)
        for (int band = 0; band < numBands; ++band)
            area = area.getUnion (Field::boundsOf (f.cell (row, band, cellLevel (row, band))));
    area = area.expanded (f.outlineMargin());

    if (shared.processor.glowRenderer)
        if (const auto [band, level] = peak(); level > 0.25f)
        {
            const auto cell = Field::boundsOf (f.corners ((float) band * f.p + f.x0, -level * f.heightScale - f.lift, f.halfR));
            // The blur carries the shape out by about one and a half radii; two is generous.
            area = area.getUnion (cell.expanded ((float) (2 * f.glowRadius() + f.glowSpread() + 4)));
        }

    return area.getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

int VellomarEyeCandy::warmCellCount() const noexcept
{
    const float driveC = juce::jlimit (0.0f, 1.0f, drive);
    int count = 0;
    for (const auto& row : thresholds)
        for (float threshold : row)
            count += driveC >= threshold ? 1 : 0;
    return count;
}

std::pair<int, float> VellomarEyeCandy::peak() const noexcept
{
    int band = 0;
    float level = juce::jmax (history[0][0], 0.0f);
    for (int b = 1; b < numBands; ++b)
        if (history[0][(size_t) b] > level)
        {
            band = b;
            level = history[0][(size_t) b];
        }
    return { band, level };
}

void VellomarEyeCandy::paint (juce::Graphics& g)
{
    if (getWidth() < 4 || getHeight() < 4)
        return;

    const Field f ((float) getWidth(), (float) getHeight(), unit, drive);
    const float driveC = juce::jlimit (0.0f, 1.0f, drive);
    juce::Path cell, ring;
    cell.preallocateSpace (32);
    ring.preallocateSpace (64);
    const float margin = f.outlineMargin();

    for (int row = numRows - 1; row >= 0; --row)
    {
        const float age = (float) row / 7.0f;
        const float fade = 1.0f - age * 0.7f;
        const float boost = age * feedback * 1.6f + 1.0f;
        const auto outline = uiPalette::ink.withAlpha (fade * 0.175f);

        for (int band = 0; band < numBands; ++band)
        {
            const float level = cellLevel (row, band);
            const auto points = f.cell (row, band, level);
            Field::hexagon (cell, points);

            // The renderer sizes each shape's edge table to the clip: clipped to the cell, a
            // cell costs its own few lines instead of the whole window's height.
            const auto area = Field::boundsOf (points).expanded (margin).getSmallestIntegerContainer();
            if (! g.clipRegionIntersects (area))
                continue;
            const juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (area);

            const float alpha = juce::jlimit (0.0f, 1.0f, level * fade * boost * 0.85f);
            if (alpha > 0.015f)
            {
                const bool warm = driveC >= thresholds[(size_t) row][(size_t) band];
                g.setColour ((warm ? uiPalette::accentWarm : uiPalette::accent).withAlpha (alpha));
                g.fillPath (cell);
            }

            f.outline (ring, points);
            g.setColour (outline);
            g.fillPath (ring);
        }
    }

    if (! shared.processor.glowRenderer)
        return;

    const auto [band, level] = peak();
    if (level <= 0.25f)
        return;

    f.hexagon (cell, (float) band * f.p + f.x0, -level * f.heightScale - f.lift, f.halfR);
    const bool warm = driveC >= thresholds[0][(size_t) band];
    const Shadows shadows (shared.processor.glowRenderer);
    shadows.drawDropShadow (g, cell, { (warm ? uiPalette::accentWarm : uiPalette::accent).withAlpha (juce::jmin (level, 0.7f)),
                                       f.glowRadius(), {}, f.glowSpread() });
}
