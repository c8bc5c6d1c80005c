#pragma once

#include "editor/SoftwareTarget.h"

#include <juce_graphics/juce_graphics.h>
#include <array>

// What a drop shadow, inner shadow or glow looks like: whole pixels, as the views give them.
struct ShadowStyle
{
    juce::Colour colour;
    int radius = 0;
    juce::Point<int> offset;
    int spread = 0;
};

// A blurred single-channel shape, ready to be painted in any colour: the image's pixel (0, 0)
// lies at origin in the coordinates it was made for, and it holds scale pixels per unit there.
struct ShadowMask
{
    juce::Image image;
    juce::Point<float> origin;
    float scale = 1.0f;

    bool isEmpty() const noexcept { return ! image.isValid(); }

    // Paints the shape in colour (its alpha included). The mask is kept tinted in the colour's
    // opaque version, so repeated paints are a plain image copy and an alpha change costs nothing.
    void draw (juce::Graphics& g, juce::Colour colour, juce::Point<int> offset = {}) const;

private:
    mutable juce::Image tinted;
    mutable juce::Colour tintedColour;
};

// The one place every view draws its decorative shadows and glows through, so that the glow
// setting switches them all: while it is off, nothing here draws or blurs anything.
class Shadows
{
public:
    // Every blur it runs is counted in blurCount when given (so tests can see that none ran).
    explicit Shadows (const bool& glowSetting, long long* blurCount = nullptr) noexcept
        : glowOn (glowSetting), blurs (blurCount) {}

    bool isOn() const noexcept { return glowOn; }

    // The shadow of the path's shape (grown by the spread), blurred, offset, under the shape.
    void drawDropShadow (juce::Graphics& g, const juce::Path& path, const ShadowStyle& style) const;

    // Shadow inside the path, cast by everything outside it moved by the offset.
    void drawInnerShadow (juce::Graphics& g, const juce::Path& path, const ShadowStyle& style) const;

    // Masks for drawing later; both empty while the setting is off. The offset is applied at
    // drawing time (drop) or baked in (inner, which must be drawn clipped to its path).
    ShadowMask makeDropMask (const juce::Path& path, int radius, int spread, float pixelScale) const;
    ShadowMask makeInnerMask (const juce::Path& path, const ShadowStyle& style, float pixelScale) const;

    // The pixels per unit of a graphics context's target.
    static float pixelScaleOf (juce::Graphics& g);

private:
    void blur (juce::Image& mask, float radius) const;

    const bool& glowOn;
    long long* blurs;
};

// A key of a few numbers describing what a cached layer was made from.
using LayerKey = std::array<float, 12>;

// A control's fixed layers, painted once into an image and then copied on every paint until
// what they depend on (its size, the unit, the glow setting, the pixel scale) changes.
class CachedLayer
{
public:
    // Paints area of g from the cache, first remaking it with paintLayer (Graphics&) when key
    // or the context's pixel scale differs from last time.
    template <typename PaintFunction>
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const LayerKey& key, PaintFunction&& paintLayer)
    {
        const float scale = Shadows::pixelScaleOf (g);
        if (! image.isValid() || key != lastKey || scale != lastScale || area != lastArea)
        {
            lastKey = key;
            lastScale = scale;
            lastArea = area;
            image = {};
            if (! area.isEmpty())
            {
                image = juce::Image (juce::Image::ARGB, juce::roundToInt ((float) area.getWidth() * scale),
                                     juce::roundToInt ((float) area.getHeight() * scale), true);
                {
                    juce::Graphics layer (image);
                    layer.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale));
                    paintLayer (layer);
                }
                runs = ImageRuns (image);
            }
            ++rebuilds;
        }

        if (! image.isValid())
            return;
        if (scale == 1.0f)
        {
            SoftwareTarget::drawImageAt (g, image, area.getPosition(), &runs);
            return;
        }
        g.setOpacity (1.0f);
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated ((float) area.getX(), (float) area.getY()));
    }

    void clear() { image = {}; }
    int rebuildCount() const noexcept { return rebuilds; }

private:
    juce::Image image;
    ImageRuns runs;
    LayerKey lastKey {};
    float lastScale = 0.0f;
    juce::Rectangle<int> lastArea;
    int rebuilds = 0;
};

// A cached shadow mask, remade only when its key changes; drawn in any colour.
class CachedMask
{
public:
    template <typename MakeFunction>
    const ShadowMask& get (const LayerKey& key, float pixelScale, MakeFunction&& make)
    {
        if (! valid || key != lastKey || pixelScale != lastScale)
        {
            mask = make (pixelScale);
            lastKey = key;
            lastScale = pixelScale;
            valid = true;
        }
        return mask;
    }

    void clear() { valid = false; mask = {}; }

private:
    ShadowMask mask;
    LayerKey lastKey {};
    float lastScale = 0.0f;
    bool valid = false;
};
