/*
 * Checks the box-based Blur against an exact Gaussian computed here in full and Shadows' drawing
 * on small test images. bruteForceGaussian gives the reference, testShape the input: a disc, a
 * thin bar and a single pixel. The Blur tests compare values and total ink across several radii,
 * the box widths' combined variance, and a radius too small to blur. The fixture tests show that
 * Shadows reads the glow setting when it draws, place drop and inner shadows by their offset, and
 * check that CachedLayer repaints only when its key or bounds change.
 */
#include "EditorFixture.h"
#include "editor/Blur.h"
#include "editor/Shadows.h"

#include <cmath>
#include <vector>

namespace
{
// The exact Gaussian blur (standard deviation radius / 2) of a single-channel image, sampled,
// with transparent surroundings.
std::vector<double> bruteForceGaussian (const juce::Image& image, float radius)
{
    const double sigma = Blur::standardDeviation (radius);
    // The kernel stops at 4σ, where weights are below exp(−8); σ = 2 would give 17 taps.
    const int w = image.getWidth(), h = image.getHeight(), reach = (int) std::ceil (4.0 * sigma);
    std::vector<double> kernel ((size_t) (2 * reach + 1));
    double total = 0;
    for (int i = -reach; i <= reach; ++i)
        total += kernel[(size_t) (i + reach)] = std::exp (-(i * i) / (2.0 * sigma * sigma));
    for (auto& k : kernel)
        k /= total;

    // A separable Gaussian: rows into across, then columns into result; taps past the border add
    // nothing, as transparent pixels would.
    std::vector<double> source ((size_t) (w * h)), across ((size_t) (w * h)), result ((size_t) (w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            source[(size_t) (y * w + x)] = image.getPixelAt (x, y).getAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            double sum = 0;
            for (int i = -reach; i <= reach; ++i)
                if (juce::isPositiveAndBelow (x + i, w))
                    sum += kernel[(size_t) (i + reach)] * source[(size_t) (y * w + x + i)];
            across[(size_t) (y * w + x)] = sum;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            double sum = 0;
            for (int i = -reach; i <= reach; ++i)
                if (juce::isPositiveAndBelow (y + i, h))
                    sum += kernel[(size_t) (i + reach)] * across[(size_t) ((y + i) * w + x)];
            result[(size_t) (y * w + x)] = sum;
        }
    return result;
}

// A curved edge, a 4-pixel bar and an isolated pixel each test the blur differently; all sit well
// inside the 64 × 64 image.
juce::Image testShape()
{
    juce::Image image (juce::Image::SingleChannel, 64, 64, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.fillEllipse (20.0f, 14.0f, 22.0f, 22.0f);
    g.fillRect (10, 44, 40, 4);
    g.fillRect (30, 30, 1, 1);
    return image;
}

// Compares every pixel over a's size; b must be at least as large.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

using ShadowsTest = EditorFixture;
} // namespace

// Every pixel must come within 3% of full scale (about 7.6 of 255) of the exact result, and the
// total ink within 1%.
TEST (Blur, staysCloseToATrueGaussianAndKeepsTheInk)
{
    for (float radius : { 1.0f, 2.0f, 4.0f, 5.0f, 9.0f, 14.0f })
    {
        auto image = testShape();
        const auto expected = bruteForceGaussian (image, radius);
        double inkBefore = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                inkBefore += image.getPixelAt (x, y).getAlpha();

        Blur::apply (image, radius);
        double worst = 0, inkAfter = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                const double value = image.getPixelAt (x, y).getAlpha();
                inkAfter += value;
                worst = std::max (worst, std::abs (value - expected[(size_t) (y * 64 + x)]));
            }
        // Three boxes come within a few percent of full scale of the Gaussian.
        EXPECT_LT (worst, 0.03 * 255.0) << "radius " << radius;
        EXPECT_NEAR (inkAfter, inkBefore, inkBefore * 0.01) << "radius " << radius;
    }
}

TEST (Blur, boxesMatchTheGaussiansVariance)
{
    for (float radius : { 5.0f, 8.0f, 20.0f, 45.0f })
    {
        double variance = 0;
        for (int w : Blur::boxWidths (radius))
        {
            // An odd width keeps each box centred on its pixel, so the blur does not shift the
            // image.
            EXPECT_EQ (w % 2, 1);
            // An odd box of width w has variance (w² − 1) / 12, for example 2 for w = 5, and
            // repeated boxes add their variances.
            variance += (w * w - 1) / 12.0;
        }
        const double sigma = Blur::standardDeviation (radius);
        EXPECT_NEAR (std::sqrt (variance), sigma, 0.35) << radius;
    }
}

TEST (Blur, aRadiusBelowHalfAPixelChangesNothing)
{
    auto image = testShape();
    const auto before = image.createCopy();
    // Below half a pixel the image must stay the same bit for bit.
    Blur::apply (image, 0.4f);
    EXPECT_TRUE (sameImages (image, before));
}

TEST_F (ShadowsTest, withTheGlowSettingOffNothingIsBlurredOrDrawn)
{
    juce::Path disc;
    disc.addEllipse (10.0f, 10.0f, 30.0f, 30.0f);
    const ShadowStyle style { juce::Colours::black, 6, { 2, 2 }, 3 };

    juce::Image image (juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::orange);
    }
    const auto before = image.createCopy();

    processor->interfaceSettings().glowRenderer = false;
    // The object is taken while glow is off and reused after it is turned on, which shows that the
    // setting is read when drawing.
    const auto shadows = shared->shadows();
    // blurRuns counts blurs, so an unchanged count shows that none ran.
    const auto blursBefore = shared->blurRuns;
    {
        juce::Graphics g (image);
        shadows.drawDropShadow (g, disc, style);
        shadows.drawInnerShadow (g, disc, style);
        EXPECT_TRUE (shadows.makeDropMask (disc, 6, 0, 1.0f).isEmpty());
        EXPECT_TRUE (shadows.makeInnerMask (disc, style, 1.0f).isEmpty());
    }
    EXPECT_EQ (shared->blurRuns, blursBefore);
    EXPECT_TRUE (sameImages (image, before));

    // The same calls with it on do draw: the test above can fail.
    processor->interfaceSettings().glowRenderer = true;
    {
        juce::Graphics g (image);
        shadows.drawDropShadow (g, disc, style);
    }
    EXPECT_GT (shared->blurRuns, blursBefore);
    EXPECT_FALSE (sameImages (image, before));
}

TEST_F (ShadowsTest, dropShadowIsOffsetSoftAndSpreadGrowsIt)
{
    juce::Path square;
    square.addRectangle (20.0f, 20.0f, 20.0f, 20.0f);
    // The third style field is the offset: (6, 0) moves the 20..40 square to 26..46.
    const Shadows shadows (processor->interfaceSettings().glowRenderer);

    auto shadowOf = [&] (int spread)
    {
        juce::Image image (juce::Image::ARGB, 80, 80, true);
        juce::Graphics g (image);
        shadows.drawDropShadow (g, square, { juce::Colours::black, 4, { 6, 0 }, spread });
        return image;
    };
    const auto plain = shadowOf (0);
    // Darkest inside the moved square, fading across its edges, nothing far away.
    EXPECT_GT (plain.getPixelAt (36, 30).getAlpha(), 250);
    EXPECT_LT (plain.getPixelAt (14, 30).getAlpha(), plain.getPixelAt (36, 30).getAlpha());
    const int edge = plain.getPixelAt (46, 30).getAlpha();
    EXPECT_GT (edge, 60);
    EXPECT_LT (edge, 200);
    EXPECT_EQ (plain.getPixelAt (60, 30).getAlpha(), 0);
    EXPECT_EQ (plain.getPixelAt (5, 5).getAlpha(), 0);

    const auto spread = shadowOf (5);
    // A spread of 5 grows the square past x 50, so that pixel becomes much darker than without
    // spread.
    EXPECT_GT (spread.getPixelAt (50, 30).getAlpha(), plain.getPixelAt (50, 30).getAlpha() + 60);
}

TEST_F (ShadowsTest, innerShadowStaysInsideOnTheSideAwayFromTheOffset)
{
    juce::Path disc;
    disc.addEllipse (10.0f, 10.0f, 40.0f, 40.0f);
    const Shadows shadows (processor->interfaceSettings().glowRenderer);
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g (image);
        // An offset of (3, 3) lets the shadow fall on the upper-left inner edge and leaves the
        // lower right almost clear.
        shadows.drawInnerShadow (g, disc, { juce::Colours::black, 4, { 3, 3 }, 0 });
    }
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);      // outside
    EXPECT_EQ (image.getPixelAt (30, 30).getAlpha(), 0);    // deep inside
    EXPECT_GT (image.getPixelAt (18, 18).getAlpha(), 60);   // upper-left inner edge
    EXPECT_LT (image.getPixelAt (42, 42).getAlpha(), 20);   // lower-right inner edge
}

TEST_F (ShadowsTest, cachedLayerIsRemadeOnlyWhenItsKeyChanges)
{
    CachedLayer layer;
    int paints = 0;
    juce::Image target (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (target);
    const auto paint = [&] (juce::Graphics& lg) { ++paints; lg.fillAll (juce::Colours::red); };
    // The same bounds and key draw from the cache, so only the first call paints.
    layer.draw (g, { 0, 0, 40, 40 }, { 40.0f, 9.0f, 1.0f }, paint);
    layer.draw (g, { 0, 0, 40, 40 }, { 40.0f, 9.0f, 1.0f }, paint);
    EXPECT_EQ (paints, 1);
    // Changing the key's last value repaints, and so does changing the bounds on the next call:
    // three paints in all.
    layer.draw (g, { 0, 0, 40, 40 }, { 40.0f, 9.0f, 0.0f }, paint);
    layer.draw (g, { 0, 0, 30, 40 }, { 40.0f, 9.0f, 0.0f }, paint);
    EXPECT_EQ (paints, 3);
    // Red in the target shows the cached image is actually drawn into the target.
    EXPECT_EQ (target.getPixelAt (10, 10), juce::Colours::red);
}
