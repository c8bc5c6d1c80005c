#pragma once

#include <juce_graphics/juce_graphics.h>
#include <vector>

// The pixel coverage of closed polygons, worked out step for step as juce::EdgeTable works out
// a path's (non-zero winding, 256 levels a pixel, the same rounding), so that filling through it
// gives the very pixels Graphics::fillPath gives. It is made for the level display's few hundred
// small shapes a frame: no Path, no allocation once it has grown to the largest shape, and each
// line's handful of crossings sorted in place.
class PolygonCoverage
{
public:
    // Starts a new shape, clipped to area (pixels).
    void begin (juce::Rectangle<int> area);

    // Adds a closed polygon (its last point joins its first).
    void addPolygon (const juce::Point<float>* points, int count);

    // Hands the shape to a filler line by line, as juce::EdgeTable::iterate does: setEdgeTableYPos
    // (y), then handleEdgeTablePixel (x, level), handleEdgeTablePixelFull (x) and
    // handleEdgeTableLine (x, width, level) for the covered pixels.
    template <typename Filler>
    void iterate (Filler& filler)
    {
        if (! sorted)
            sortLines();

        for (int y = 0; y < bounds.getHeight(); ++y)
        {
            const Item* item = items.data() + (size_t) y * (size_t) stride;
            int numPoints = counts[(size_t) y];
            if (--numPoints <= 0)
                continue;

            int x = item->x;
            int levelAccumulator = 0;
            int winding = 0;
            filler.setEdgeTableYPos (bounds.getY() + y);

            while (--numPoints >= 0)
            {
                // The level from the windings so far, as juce::EdgeTable::sanitiseLevels makes
                // it for non-zero winding. (Crossings at one x it merges; here the first of them
                // just spans no width.)
                winding += item->winding;
                const int level = juce::jmin (std::abs (winding), 255);
                ++item;
                const int endX = item->x;
                const int endOfRun = endX >> 8;

                if (endOfRun == (x >> 8))
                {
                    levelAccumulator += (endX - x) * level;
                }
                else
                {
                    levelAccumulator += (0x100 - (x & 0xff)) * level;
                    levelAccumulator >>= 8;
                    x >>= 8;

                    if (levelAccumulator > 0)
                    {
                        if (levelAccumulator >= 255)
                            filler.handleEdgeTablePixelFull (x);
                        else
                            filler.handleEdgeTablePixel (x, levelAccumulator);
                    }

                    if (level > 0)
                    {
                        const int numPix = endOfRun - ++x;
                        if (numPix > 0)
                            filler.handleEdgeTableLine (x, numPix, level);
                    }

                    levelAccumulator = (endX & 0xff) * level;
                }

                x = endX;
            }

            levelAccumulator >>= 8;
            if (levelAccumulator > 0)
            {
                x >>= 8;
                if (levelAccumulator >= 255)
                    filler.handleEdgeTablePixelFull (x);
                else
                    filler.handleEdgeTablePixel (x, levelAccumulator);
            }
        }
    }

private:
    struct Item
    {
        int x, winding;
    };

    void widen();
    void sortLines() noexcept;

    juce::Rectangle<int> bounds;
    int stride = 8; // room for this many crossings in each line
    std::vector<int> counts;
    std::vector<Item> items;
    bool sorted = false;
};
