// The level display paints its cells and glow straight into its layer's pixels instead of
// through juce::Graphics; what it paints must be what Graphics paints, pixel for pixel, on an
// RGB layer of four-byte pixels as on an ARGB image. At whole pixels it (and the cached layers)
// paint straight into a software context's own image, which must give the same pixels again.
#include "EditorWindowFixture.h"
#include "editor/HexagonField.h"
#include "editor/ImageRuns.h"
#include "editor/LayerPainter.h"
#include "editor/PaddedRgbPixels.h"
#include "editor/SoftwareTarget.h"
#include "editor/UiPalette.h"
#include "editor/VellomarEyeCandy.h"

#include <gtest/gtest.h>

namespace
{
// A background with every channel varying, so that each blend is seen.
void paintBackdrop (juce::Graphics& g, int w, int h)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2040d0), 0.0f, 0.0f, juce::Colour (0xffe0c030), (float) w, (float) h, false));
    g.fillAll();
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    for (int i = 0; i < 12; ++i)
        g.fillEllipse ((float) (i * 37 % w), (float) (i * 53 % h), 30.0f, 18.0f);
}

juce::Image backdrop (bool paddedRgb, int w, int h)
{
    auto image = paddedRgb ? PaddedRgbPixels::create (w, h) : juce::Image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    paintBackdrop (g, w, h);
    return image;
}

// The first pixel whose colour differs (alpha too where both have one), or (-1, -1).
juce::Point<int> firstDifference (const juce::Image& a, const juce::Image& b)
{
    const bool alpha = a.hasAlphaChannel() && b.hasAlphaChannel();
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (p.getRed() != q.getRed() || p.getGreen() != q.getGreen() || p.getBlue() != q.getBlue() || (alpha && p.getAlpha() != q.getAlpha()))
                return { x, y };
        }
    return { -1, -1 };
}

juce::Path pathOf (std::initializer_list<const HexagonField::Corners*> polygons)
{
    juce::Path path;
    for (const auto* polygon : polygons)
    {
        path.startNewSubPath ((*polygon)[0]);
        for (size_t j = 1; j < polygon->size(); ++j)
            path.lineTo ((*polygon)[j]);
        path.closeSubPath();
    }
    return path;
}

// Paints into an image larger than w × h at origin, clipped to shown (user space): an ARGB
// image, which the painters draw into straight, or JUCE's own three-byte RGB one, which they
// draw through Graphics. (The pixels' colours compare; the ARGB image's alpha is checked apart.)
template <typename Paint>
juce::Image paintAt (int w, int h, juce::Point<int> origin, const juce::RectangleList<int>& shown, bool straight, Paint&& paint)
{
    juce::Image image (straight ? juce::Image::ARGB : juce::Image::RGB, w + 60, h + 60, true);
    juce::Graphics g (image);
    g.setOrigin (origin);
    g.reduceClipRegion (shown);
    EXPECT_EQ (SoftwareTarget::of (g).has_value(), straight);
    paint (g);
    return image;
}

struct TargetCase
{
    int width;
    juce::Point<int> origin;
    juce::RectangleList<int> shown; // in user space
};

std::vector<TargetCase> targetCases()
{
    juce::RectangleList<int> twoParts ({ 40, 30, 300, 200 });
    twoParts.add ({ 500, 10, 250, 280 });
    juce::RectangleList<int> holed ({ 0, 0, 1800, 600 });
    holed.subtract ({ 700, 100, 200, 200 });
    return { { 900, {}, juce::RectangleList<int> ({ 0, 0, 900, 300 }) },
             { 900, { 37, -21 }, juce::RectangleList<int> ({ 40, 30, 700, 250 }) },
             { 900, { 37, -21 }, twoParts },
             { 1800, { -5, 13 }, holed } };
}

using LayerPainterTarget = EditorWindowFixture;
} // namespace

TEST (LayerPainter, cellsAndOutlinesMatchGraphicsFillPathPixelForPixel)
{
    // Cells of the field at three widths, low and high, some cut by the image's edges or by the
    // clip, in colours from faint to opaque.
    struct Case
    {
        float width;
        int row, band;
        float level, alpha;
        juce::Rectangle<int> clip;
    };
    const Case cases[] = {
        { 900.0f, 0, 3, 0.7f, 0.85f, { 0, 0, 900, 300 } },  { 900.0f, 7, 12, 0.05f, 0.2f, { 0, 0, 900, 300 } },
        { 900.0f, 3, 0, 0.4f, 1.0f, { 0, 0, 900, 300 } },   { 900.0f, 4, 23, 0.9f, 0.5f, { 0, 0, 900, 300 } },
        { 1800.0f, 1, 8, 1.0f, 0.7f, { 0, 0, 1800, 600 } }, { 1800.0f, 6, 17, 0.2f, 0.03f, { 0, 0, 1800, 600 } },
        { 600.0f, 2, 5, 0.6f, 0.9f, { 120, 40, 37, 29 } },  { 1800.0f, 0, 11, 0.8f, 0.6f, { 700, 0, 61, 180 } },
    };
    for (const auto& c : cases)
        for (bool paddedRgb : { false, true })
        {
            const int w = (int) c.width, h = w / 3;
            const HexagonField f (c.width, (float) h - 16.25f * c.width * 0.01f, 0.4f);
            const auto points = f.cell (c.row, c.band, c.level);
            HexagonField::Corners outer, inner;
            f.outline (points, outer, inner);
            const auto area = HexagonField::boundsOf (points).expanded (f.outlineMargin()).getSmallestIntegerContainer();
            const auto fillColour = uiPalette::accentWarm.withAlpha (c.alpha);
            const auto ringColour = uiPalette::ink.withAlpha (0.175f * c.alpha);

            auto expected = backdrop (paddedRgb, w, h);
            {
                juce::Graphics g (expected);
                g.reduceClipRegion (c.clip);
                g.reduceClipRegion (area);
                g.setColour (fillColour);
                g.fillPath (pathOf ({ &points }));
                g.setColour (ringColour);
                g.fillPath (pathOf ({ &outer, &inner }));
            }

            auto painted = backdrop (paddedRgb, w, h);
            {
                LayerPainter painter (painted);
                PolygonCoverage coverage;
                const auto bounds = area.getIntersection (c.clip).getIntersection ({ w, h });
                coverage.begin (bounds);
                coverage.addPolygon (points.data(), 6);
                painter.fill (coverage, fillColour);
                coverage.begin (bounds);
                coverage.addPolygon (outer.data(), 6);
                coverage.addPolygon (inner.data(), 6);
                painter.fill (coverage, ringColour);
            }

            EXPECT_EQ (firstDifference (painted, expected), juce::Point<int> (-1, -1))
                << c.width << " row " << c.row << " band " << c.band << (paddedRgb ? " padded RGB" : " ARGB");
        }
}

TEST (LayerPainter, glowMaskMatchesShadowMaskDrawPixelForPixel)
{
    const bool glowOn = true;
    const Shadows shadows (glowOn);
    const HexagonField f (900.0f, 300.0f - 16.25f * 9.0f, 0.0f);
    juce::Path cell;
    f.hexagon (cell, 5.0f * f.p + f.x0, -0.8f * f.heightScale - f.lift, f.halfR);
    const auto mask = shadows.makeDropMask (cell, f.glowRadius(), f.glowSpread(), 1.0f);
    ASSERT_FALSE (mask.isEmpty());

    for (const auto clip : { juce::Rectangle<int> (0, 0, 900, 300), juce::Rectangle<int> (300, 20, 90, 70) })
        for (float alpha : { 0.7f, 0.26f, 1.0f })
            for (bool paddedRgb : { false, true })
            {
                const auto colour = uiPalette::accent.withAlpha (alpha);
                auto expected = backdrop (paddedRgb, 900, 300);
                {
                    juce::Graphics g (expected);
                    g.reduceClipRegion (clip);
                    mask.draw (g, colour);
                }
                auto painted = backdrop (paddedRgb, 900, 300);
                LayerPainter (painted).drawMask (mask.image, mask.origin.roundToInt(), colour, clip);
                EXPECT_EQ (firstDifference (painted, expected), juce::Point<int> (-1, -1)) << alpha << " " << clip.toString();
            }
}

TEST (PaddedRgbPixels, isAnOpaqueImageThatGraphicsDrawsIntoAndCopiesOut)
{
    auto image = PaddedRgbPixels::create (64, 32);
    EXPECT_EQ (image.getFormat(), juce::Image::RGB);
    EXPECT_FALSE (image.hasAlphaChannel());
    {
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
        EXPECT_EQ (bitmap.pixelStride, 4);
        EXPECT_EQ (bitmap.lineStride, 256);
    }
    {
        juce::Graphics g (image);
        paintBackdrop (g, 64, 32);
    }
    // The same drawing on JUCE's own three-byte RGB image, and the image drawn onto ARGB.
    juce::Image packed (juce::Image::RGB, 64, 32, true);
    {
        juce::Graphics g (packed);
        paintBackdrop (g, 64, 32);
    }
    EXPECT_EQ (firstDifference (image, packed), juce::Point<int> (-1, -1));

    juce::Image target (juce::Image::ARGB, 64, 32, true);
    {
        juce::Graphics g (target);
        g.drawImageAt (image, 0, 0);
    }
    EXPECT_EQ (firstDifference (target, packed), juce::Point<int> (-1, -1));
    EXPECT_EQ (target.getPixelAt (10, 10).getAlpha(), 255);
    EXPECT_EQ (image.createCopy().getPixelAt (5, 7), image.getPixelAt (5, 7));
}

TEST_F (LayerPainterTarget, levelDisplayPaintsTheSamePixelsStraightAsThroughItsLayer)
{
    for (const auto& c : targetCases())
    {
        const int w = c.width, h = w / 3;
        VellomarEyeCandy display (*shared, 5);
        shared->unit = (float) w * 0.01f;
        display.setBounds (0, 0, w, h);
        display.setBackground ([w, h] (juce::Graphics& g) { paintBackdrop (g, w, h); }, [] { return LayerKey {}; });
        display.setBandSource ([frames = std::uint64_t (0)] (VellomarEyeCandy::Bands& bands) mutable
        {
            for (size_t b = 0; b < bands.size(); ++b)
                bands[b] = -50.0f + (float) ((b * 7 + frames * 3) % 48);
            return ++frames;
        });
        for (int i = 0; i < 6; ++i)
            display.updateLevels();
        ASSERT_GT (display.peak().second, 0.25f); // the glow is drawn too

        const auto paint = [&] (juce::Graphics& g) { display.paintEntireComponent (g, true); };
        const auto straight = paintAt (w, h, c.origin, c.shown, true, paint);
        EXPECT_EQ (firstDifference (straight, paintAt (w, h, c.origin, c.shown, false, paint)), juce::Point<int> (-1, -1))
            << w << " at " << c.origin.toString();
        // The field was painted, opaque.
        const auto painted = c.shown.getRectangle (0).getIntersection (display.fieldArea()).getCentre() + c.origin;
        EXPECT_EQ (straight.getPixelAt (painted.x, painted.y).getAlpha(), 255);
    }
}

TEST (SoftwareTarget, imagesDrawnStraightAreThoseGraphicsDraws)
{
    // A translucent layer over the backdrop: every alpha from clear to opaque.
    juce::Image layer (juce::Image::ARGB, 333, 141, true);
    {
        juce::Graphics g (layer);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.0f), 0.0f, 0.0f, juce::Colour (0xff30a0f0), 333.0f, 0.0f, false));
        g.fillEllipse (layer.getBounds().toFloat());
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillRect (10, 100, 300, 30);
    }
    for (const auto& c : targetCases())
        for (const auto position : { juce::Point<int> (20, 15), juce::Point<int> (-40, 180), juce::Point<int> (c.width - 300, 200) })
        {
            const int w = c.width, h = w / 3;
            const auto paint = [&] (juce::Graphics& g)
            {
                paintBackdrop (g, w, h);
                SoftwareTarget::drawImageAt (g, layer, position);
            };
            EXPECT_EQ (firstDifference (paintAt (w, h, c.origin, c.shown, true, paint), paintAt (w, h, c.origin, c.shown, false, paint)),
                       juce::Point<int> (-1, -1))
                << w << " at " << c.origin.toString() << ", image at " << position.toString();
        }
}

TEST (SoftwareTarget, imagesDrawnByTheirRunsAreThoseGraphicsDraws)
{
    // Rows of opaque, nearly opaque, translucent and clear stretches of every length from one
    // pixel to past the shortest copied and skipped ones, and pixels of colour without alpha.
    juce::Image layer (juce::Image::ARGB, 300, 40, true);
    {
        juce::Graphics g (layer);
        int x = 0;
        for (int length = 1; x < 300; ++length)
        {
            const float alphas[] = { 1.0f, 0.0f, 254.0f / 255.0f, 0.5f, 0.0f, 1.0f / 255.0f };
            for (float alpha : alphas)
            {
                g.setColour (juce::Colour (0xff30a0f0).withAlpha (alpha));
                g.fillRect (x, length % 7, length, 40 - 2 * (length % 7));
                x += length % 13 + 1;
            }
        }
    }
    {
        juce::Image::BitmapData pixels (layer, juce::Image::BitmapData::readWrite);
        reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (20))[150].setARGB (0, 40, 0, 0);
    }
    const ImageRuns runs (layer);
    ASSERT_EQ (runs.getHeight(), 40);
    int copied = 0, blended = 0, skipped = 0;
    for (int row = 0; row < 40; ++row)
    {
        int x = 0;
        for (const auto* run = runs.begin (row); run != runs.end (row); x = run->end, ++run)
        {
            skipped += run->start - x;
            (run->opaque ? copied : blended) += run->end - run->start;
        }
        skipped += 300 - x;
    }
    EXPECT_GT (copied, 300);
    EXPECT_GT (blended, 1000);
    EXPECT_GT (skipped, 1000);

    for (const auto& c : targetCases())
        for (const auto position : { juce::Point<int> (20, 15), juce::Point<int> (-40, 180), juce::Point<int> (c.width - 250, 20) })
        {
            const int w = c.width, h = w / 3;
            const auto paint = [&] (juce::Graphics& g)
            {
                paintBackdrop (g, w, h);
                SoftwareTarget::drawImageAt (g, layer, position, &runs);
            };
            EXPECT_EQ (firstDifference (paintAt (w, h, c.origin, c.shown, true, paint), paintAt (w, h, c.origin, c.shown, false, paint)),
                       juce::Point<int> (-1, -1))
                << w << " at " << c.origin.toString() << ", image at " << position.toString();
        }
}

TEST_F (LayerPainterTarget, wholeEditorPaintsTheSamePixelsStraightAsThroughGraphics)
{
    processor->interfaceSettings().glowRenderer = true;
    processor->interfaceSettings().animationPlayer = true;
    // Shown areas bounded by the window's: the background is copied from a picture of the whole
    // window, while Graphics works a shape's edges out within the clip's bounds, which can
    // change a pixel where a shape meets them by a level or two.
    juce::RectangleList<int> holed ({ 0, 0, 900, 300 });
    holed.subtract ({ 100, 150, 200, 60 });
    const TargetCase cases[] = { { 900, {}, juce::RectangleList<int> ({ 0, 0, 900, 300 }) }, { 900, { 37, -21 }, holed }, targetCases().back() };
    for (const auto& c : cases)
    {
        auto& window = openEditor();
        window.setSize (c.width, c.width / 3);
        window.getLevelDisplay()->reseed (9);
        window.getLevelDisplay()->setBandSource ([frames = std::uint64_t (0)] (VellomarEyeCandy::Bands& bands) mutable
        {
            for (size_t b = 0; b < bands.size(); ++b)
                bands[b] = -40.0f + (float) ((b * 5 + frames * 7) % 38);
            return ++frames;
        });
        for (int i = 0; i < 6; ++i)
            window.getLevelDisplay()->updateLevels();

        const auto paint = [&] (juce::Graphics& g) { window.paintEntireComponent (g, true); };
        const int w = c.width, h = w / 3;
        EXPECT_EQ (firstDifference (paintAt (w, h, c.origin, c.shown, true, paint), paintAt (w, h, c.origin, c.shown, false, paint)),
                   juce::Point<int> (-1, -1))
            << w << " at " << c.origin.toString();
    }
}
