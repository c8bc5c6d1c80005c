// The level display's kept glow masks: a kept mask, moved to the cell, looks like the cell's own
// blur; the cache stays small, forgets the least recently used mask and starts afresh when the
// field's geometry or the pixel scale changes; a display whose peak holds still blurs no more.
#include "EditorFixture.h"
#include "editor/GlowCache.h"
#include "editor/VellomarEyeCandy.h"

#include <cstdlib>

namespace
{
// How two masks' values differ, each placed at its own origin (transparent outside its image):
// the largest difference and the mean over the pixels either covers.
struct Difference
{
    int largest = 0;
    double mean = 0.0;
};

Difference differenceOf (const ShadowMask& a, const ShadowMask& b)
{
    const auto placeOf = [] (const ShadowMask& m) { return (m.origin * m.scale).roundToInt(); };
    const auto boundsOf = [&] (const ShadowMask& m) { return m.image.getBounds() + placeOf (m); };
    const auto valueAt = [&] (const ShadowMask& m, juce::Point<int> p)
    {
        const auto local = p - placeOf (m);
        return m.image.getBounds().contains (local) ? (int) m.image.getPixelAt (local.x, local.y).getAlpha() : 0;
    };
    const auto area = boundsOf (a).getUnion (boundsOf (b));
    Difference d;
    long long total = 0, covered = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const int va = valueAt (a, { x, y }), vb = valueAt (b, { x, y });
            d.largest = juce::jmax (d.largest, std::abs (va - vb));
            total += std::abs (va - vb);
            covered += va > 0 || vb > 0 ? 1 : 0;
        }
    d.mean = (double) total / (double) juce::jmax (1LL, covered);
    return d;
}

HexagonField fieldOf (int width, float drive)
{
    const float unit = (float) width / 100.0f;
    return HexagonField ((float) width, (float) width / 3.0f - 16.25f * unit, drive);
}

ShadowMask freshGlow (const Shadows& shadows, const HexagonField& f, int band, float h, float scale)
{
    juce::Path cell;
    f.hexagon (cell, (float) band * f.p + f.x0, h, f.halfR);
    return shadows.makeDropMask (cell, f.glowRadius(), f.glowSpread(), scale);
}
} // namespace

TEST (GlowCache, aKeptMaskMovedToTheCellLooksLikeItsOwnBlur)
{
    const bool glowOn = true;
    const Shadows shadows (glowOn);
    struct Case
    {
        int width;
        float drive;
        int band;
        float scale;
    };
    for (const auto c : { Case { 900, 0.0f, 5, 1.0f }, Case { 900, 0.6f, 0, 1.0f }, Case { 1800, 0.6f, 11, 1.0f },
                          Case { 1800, 1.0f, 23, 1.0f }, Case { 900, 0.6f, 17, 2.0f } })
    {
        const auto f = fieldOf (c.width, c.drive);
        for (float level = 0.26f; level <= 1.0f; level += 0.0137f)
        {
            const float h = -level * f.heightScale - f.lift;
            GlowCache cache;
            // Made for another cell of the same size step, then reused for this one.
            const int step = GlowCache::sizeStepOf (f, h);
            cache.get (shadows, f, c.band, GlowCache::heightOfStep (f, step), c.scale);
            const auto kept = cache.get (shadows, f, c.band, h, c.scale);
            ASSERT_EQ (cache.madeCount(), 1);
            ASSERT_FALSE (kept.isEmpty());
            // Within a step the shape differs by at most half a percent in size and the position by
            // half a pixel: at most a tenth of full strength along the blurred edge, where the
            // mask is steepest, and a few levels on average (the glow is drawn at up to 70 %
            // alpha, so the frame differs by less still). A mask a pixel and a half out of place
            // differs by more.
            const auto d = differenceOf (kept, freshGlow (shadows, f, c.band, h, c.scale));
            EXPECT_LE (d.largest, 28) << c.width << " drive " << c.drive << " band " << c.band << " scale " << c.scale << " level " << level;
            EXPECT_LT (d.mean, 6.0) << c.width << " drive " << c.drive << " band " << c.band << " scale " << c.scale << " level " << level;
        }
    }
}

TEST (GlowCache, staysBoundedAndForgetsTheLeastRecentlyUsedMask)
{
    const bool glowOn = true;
    const Shadows shadows (glowOn);
    const auto f = fieldOf (900, 0.6f);
    GlowCache cache;
    const auto stepHeight = [&] (int i) { return GlowCache::heightOfStep (f, 20 + i); };

    for (int i = 0; i < 40; ++i)
    {
        cache.get (shadows, f, i % 3, stepHeight (i), 1.0f);
        EXPECT_LE (cache.size(), GlowCache::capacity);
    }
    EXPECT_EQ (cache.madeCount(), 40);

    // The newest masks are kept; using the oldest kept one keeps it past the next new mask.
    const int oldestKept = 40 - GlowCache::capacity;
    cache.get (shadows, f, 39 % 3, stepHeight (39), 1.0f);
    cache.get (shadows, f, oldestKept % 3, stepHeight (oldestKept), 1.0f);
    EXPECT_EQ (cache.madeCount(), 40);
    cache.get (shadows, f, 0, stepHeight (100), 1.0f);
    cache.get (shadows, f, oldestKept % 3, stepHeight (oldestKept), 1.0f);
    EXPECT_EQ (cache.madeCount(), 41);
    cache.get (shadows, f, (oldestKept + 1) % 3, stepHeight (oldestKept + 1), 1.0f);
    EXPECT_EQ (cache.madeCount(), 42);
    EXPECT_EQ (cache.size(), GlowCache::capacity);
}

TEST (GlowCache, startsAfreshWhenTheFieldOrThePixelScaleChanges)
{
    const bool glowOn = true;
    const Shadows shadows (glowOn);
    GlowCache cache;
    const auto f = fieldOf (900, 0.6f);
    const float h = -0.8f * f.heightScale - f.lift;
    cache.get (shadows, f, 4, h, 1.0f);
    cache.get (shadows, f, 4, h, 1.0f);
    EXPECT_EQ (cache.madeCount(), 1);
    cache.get (shadows, fieldOf (960, 0.6f), 4, h, 1.0f);
    EXPECT_EQ (cache.madeCount(), 2);
    EXPECT_EQ (cache.size(), 1);
    cache.get (shadows, fieldOf (960, 0.6f), 4, h, 2.0f);
    EXPECT_EQ (cache.madeCount(), 3);
    EXPECT_EQ (cache.size(), 1);

    const bool glowOff = false;
    EXPECT_TRUE (cache.get (Shadows (glowOff), f, 4, h, 1.0f).isEmpty());
}

using GlowCacheDisplayTest = EditorFixture;

// Once the loudest band holds its level, frames reuse its glow instead of blurring it again.
TEST_F (GlowCacheDisplayTest, aSteadyPeakIsBlurredOnce)
{
    processor->interfaceSettings().glowRenderer = true;
    processor->interfaceSettings().animationPlayer = true;
    VellomarEyeCandy display (*shared, 7);
    display.setSize (900, 300);
    display.setBandSource ([frames = std::uint64_t (0)] (VellomarEyeCandy::Bands& bands) mutable
    {
        bands.fill (-40.0f);
        bands[9] = -3.0f;
        return ++frames;
    });

    juce::Image image (juce::Image::ARGB, 900, 300, true);
    const auto frame = [&]
    {
        display.updateLevels();
        juce::Graphics g (image);
        display.paintEntireComponent (g, true);
    };
    for (int i = 0; i < 30; ++i)
        frame();
    ASSERT_GT (display.peak().second, 0.9f);

    const auto blursBefore = shared->blurRuns;
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ (shared->blurRuns, blursBefore);
    EXPECT_LE (display.getGlowCache().size(), GlowCache::capacity);
}
