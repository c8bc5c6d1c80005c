#include "editor/VellomarEyeCandy.h"

#include "editor/HexagonField.h"
#include "editor/PaddedRgbPixels.h"
#include "editor/Shadows.h"
#include "editor/SoftwareTarget.h"
#include "editor/UiPalette.h"

#include <cmath>

VellomarEyeCandy::VellomarEyeCandy (SharedInterface& sharedToUse, juce::int64 seed)
    : shared (sharedToUse)
{
    if (seed != 0)
        random.setSeed (seed);
    drawThresholds();

    bandSource = [this] (Bands& destination) { return shared.processor.copyBandLevels (destination); };
}

VellomarEyeCandy::~VellomarEyeCandy() = default;

void VellomarEyeCandy::reseed (juce::int64 seed)
{
    random.setSeed (seed);
    drawThresholds();
    repaint();
}

void VellomarEyeCandy::drawThresholds()
{
    for (auto& row : thresholds)
        for (auto& cell : row)
            cell = random.nextFloat();
}

void VellomarEyeCandy::resized()
{
    unit = shared.unit;
    lastFieldArea = getLocalBounds();
    glowCache.clear();
}

void VellomarEyeCandy::updateLevels()
{
    if (! shared.processor.interfaceSettings().animationPlayer)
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

    drive = shared.processor.parameterValue (ParameterIndex::drive) * 0.01f;
    feedback = shared.processor.parameterValue (ParameterIndex::feedback) * 0.01f;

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

    const HexagonField f ((float) getWidth(), (float) getHeight() - 16.25f * unit, drive);
    juce::Rectangle<float> area;
    for (int row = 0; row < numRows; ++row)
        for (int band = 0; band < numBands; ++band)
            area = area.getUnion (HexagonField::boundsOf (f.cell (row, band, cellLevel (row, band))));
    area = area.expanded (f.outlineMargin());

    if (shared.processor.interfaceSettings().glowRenderer)
        if (const auto [band, level] = peak(); level > 0.25f)
        {
            const auto cell = HexagonField::boundsOf (f.corners ((float) band * f.p + f.x0, -level * f.heightScale - f.lift, f.halfR));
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

void VellomarEyeCandy::setBackground (BackgroundPainter painter, std::function<LayerKey()> key)
{
    backgroundPainter = std::move (painter);
    backgroundKey = std::move (key);
    layer = {};
    repaint();
}

void VellomarEyeCandy::prepareLayer (float scale)
{
    const int w = juce::roundToInt ((float) getWidth() * scale), h = juce::roundToInt ((float) getHeight() * scale);
    const bool opaque = backgroundPainter != nullptr;
    const auto key = opaque && backgroundKey ? backgroundKey() : LayerKey {};
    if (layer.isValid() && layer.getWidth() == w && layer.getHeight() == h && scale == layerScale && key == layerKey)
        return;

    layerKey = key;
    layerScale = scale;
    background = {};
    if (! opaque)
    {
        layer = juce::Image (juce::Image::ARGB, w, h, true);
        return;
    }

    layer = PaddedRgbPixels::create (w, h);
    background = PaddedRgbPixels::create (w, h);
    juce::Graphics g (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    backgroundPainter (g);
}

void VellomarEyeCandy::paint (juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;

    // Only the field's part of what the context shows is made again: the background copied
    // back, then the cells over it. Around the field the window paints its own background.
    const auto field = fieldArea().getIntersection (g.getClipBounds());
    if (field.isEmpty())
        return;

    const float scale = Shadows::pixelScaleOf (g);
    prepareLayer (scale);
    const auto glow = makeGlow (scale);

    // At whole pixels onto a software image (the window's own buffer) showing one rectangle, the
    // background and the cells go straight into its pixels. (The shapes' edges are worked out
    // within the field's area, as in the layer, so where the clip is several rectangles the
    // layer keeps the pixels the same.)
    if (background.isValid() && scale == 1.0f)
        if (auto target = SoftwareTarget::of (g); target && target->clip.getNumRectangles() == 1)
        {
            LayerPainter painter (target->image, target->origin);
            paintField (painter, field, scale, glow, &background);
            return;
        }

    const auto area = (field.toFloat() * scale).getSmallestIntegerContainer().getIntersection (layer.getBounds());
    {
        LayerPainter painter (layer);
        paintField (painter, area, scale, glow, background.isValid() ? &background : nullptr);
    }

    g.reduceClipRegion (field);
    g.setOpacity (1.0f);
    if (scale == 1.0f)
        g.drawImageAt (layer, 0, 0);
    else
        g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / scale));
}

bool VellomarEyeCandy::copyBackground (juce::Graphics& g)
{
    if (backgroundPainter == nullptr || getWidth() < 1 || getHeight() < 1 || Shadows::pixelScaleOf (g) != 1.0f)
        return false;
    auto target = SoftwareTarget::of (g);
    if (! target)
        return false;

    prepareLayer (1.0f);
    LayerPainter painter (target->image, target->origin + getPosition());
    for (const auto& shown : target->clip)
        painter.copy (background, shown - getPosition());
    return true;
}

VellomarEyeCandy::Glow VellomarEyeCandy::makeGlow (float scale)
{
    if (getWidth() < 4 || getHeight() < 4 || ! shared.processor.interfaceSettings().glowRenderer)
        return {};

    const auto [band, level] = peak();
    if (level <= 0.25f)
        return {};

    const HexagonField f ((float) getWidth(), (float) getHeight() - 16.25f * unit, drive);
    const bool warm = juce::jlimit (0.0f, 1.0f, drive) >= thresholds[0][(size_t) band];
    return { glowCache.get (shared.shadows(), f, band, -level * f.heightScale - f.lift, scale),
             (warm ? uiPalette::accentWarm : uiPalette::accent).withAlpha (juce::jmin (level, 0.7f)) };
}

int VellomarEyeCandy::makeShapes (juce::Rectangle<int> area, float scale)
{
    const HexagonField f ((float) getWidth(), (float) getHeight() - 16.25f * unit, drive);
    const float driveC = juce::jlimit (0.0f, 1.0f, drive);
    const float margin = f.outlineMargin() * scale;
    int count = 0;

    for (int row = numRows - 1; row >= 0; --row)
    {
        const float age = (float) row / 7.0f;
        const float fade = 1.0f - age * 0.7f;
        const float boost = age * feedback * 1.6f + 1.0f;
        const auto outline = uiPalette::ink.withAlpha (fade * 0.175f);

        for (int band = 0; band < numBands; ++band)
        {
            auto& shape = shapes[(size_t) count];
            const float level = cellLevel (row, band);
            shape.points = f.cell (row, band, level);
            if (scale != 1.0f)
                for (auto& point : shape.points)
                    point *= scale;

            // Each shape is worked out only within its own few lines, clipped to what is shown.
            shape.bounds = HexagonField::boundsOf (shape.points).expanded (margin).getSmallestIntegerContainer().getIntersection (area);
            if (shape.bounds.isEmpty())
                continue;

            const float alpha = juce::jlimit (0.0f, 1.0f, level * fade * boost * 0.85f);
            const bool warm = driveC >= thresholds[(size_t) row][(size_t) band];
            shape.fill = alpha > 0.015f ? (warm ? uiPalette::accentWarm : uiPalette::accent).withAlpha (alpha) : juce::Colour();
            shape.outline = outline;
            f.outline (shape.points, shape.outer, shape.inner);
            ++count;
        }
    }
    return count;
}

void VellomarEyeCandy::paintField (LayerPainter& painter, juce::Rectangle<int> area, float scale, const Glow& glow, const juce::Image* backgroundToCopy)
{
    const int count = getWidth() < 4 || getHeight() < 4 ? 0 : makeShapes (area, scale);
    const auto position = glow.mask.isEmpty() ? juce::Point<int>() : (glow.mask.origin * glow.mask.scale).roundToInt();

    // A band of lines at a time, base, cells and glow, so that the cells blend into lines the
    // cache still holds. Each pixel sees the same blends in the same order as painting the
    // whole area at once would give, and a shape's coverage within a band is its coverage
    // there, since its edges are stepped afresh at every line.
    constexpr int bandLines = 32;
    for (int top = area.getY(); top < area.getBottom(); top += bandLines)
    {
        const auto band = area.withTop (top).withHeight (juce::jmin (bandLines, area.getBottom() - top));
        if (backgroundToCopy != nullptr)
            painter.copy (*backgroundToCopy, band);
        else
            painter.clear (band);

        for (int i = 0; i < count; ++i)
        {
            const auto& shape = shapes[(size_t) i];
            const auto bounds = shape.bounds.getIntersection (band);
            if (bounds.isEmpty())
                continue;
            if (! shape.fill.isTransparent())
            {
                coverage.begin (bounds);
                coverage.addPolygon (shape.points.data(), (int) shape.points.size());
                painter.fill (coverage, shape.fill);
            }
            coverage.begin (bounds);
            coverage.addPolygon (shape.outer.data(), (int) shape.outer.size());
            coverage.addPolygon (shape.inner.data(), (int) shape.inner.size());
            painter.fill (coverage, shape.outline);
        }

        if (! glow.mask.isEmpty())
            painter.drawMask (glow.mask.image, position, glow.colour, band);
    }
}
