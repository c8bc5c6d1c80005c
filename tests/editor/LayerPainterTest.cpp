// The level display paints its cells and glow straight into its layer's pixels instead of
// through juce::Graphics; what it paints must be what Graphics paints, pixel for pixel, on an
// RGB layer of four-byte pixels as on an ARGB image.
#include "editor/HexagonField.h"
#include "editor/LayerPainter.h"
#include "editor/PaddedRgbPixels.h"
#include "editor/UiPalette.h"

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
