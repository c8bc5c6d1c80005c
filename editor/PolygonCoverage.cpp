/*
 * Holds, for each pixel row of an area, the edge crossings as x in 1/256 pixel with a signed
 * winding step, in a flat array with stride slots per row. begin must come first. addPolygon
 * appends crossings unsorted, and sortLines orders them once before iteration. widen doubles the
 * slots when a row fills.
 */
#include "editor/PolygonCoverage.h"

#include <cmath>

void PolygonCoverage::begin (juce::Rectangle<int> area)
{
    // Crossings are whole pixels by shifts, which needs an area right of and below the origin.
    jassert (area.getX() >= 0 && area.getY() >= 0);
    bounds = area;
    // A negative height gives zero rows; items only grows, so later shapes reuse its memory.
    const auto lines = (size_t) juce::jmax (0, bounds.getHeight());
    counts.assign (lines, 0);
    if (items.size() < lines * (size_t) stride)
        items.resize (lines * (size_t) stride);
    sorted = false;
}

void PolygonCoverage::addPolygon (const juce::Point<float>* points, int count)
{
    constexpr int scale = 256;
    // Limits are in 1/256 pixel; the vertical one is measured from the area's top.
    const int leftLimit = scale * bounds.getX();
    const int topLimit = scale * bounds.getY();
    const int rightLimit = scale * bounds.getRight();
    const int heightLimit = scale * bounds.getHeight();

    for (int i = 0; i < count; ++i)
    {
        const auto from = points[i], to = points[i + 1 < count ? i + 1 : 0];

        // Each edge as juce::EdgeTable's constructor takes it from the path's flattened lines.
        int y1 = juce::roundToInt (from.y * 256.0f);
        int y2 = juce::roundToInt (to.y * 256.0f);
        // Horizontal edges cross no rows and add nothing.
        if (y1 == y2)
            continue;

        y1 -= topLimit;
        y2 -= topLimit;
        // startY keeps the edge's own starting y, so the x interpolation below still runs from the
        // from point after the swap.
        const int startY = y1;
        int direction = -1;
        if (y1 > y2)
        {
            std::swap (y1, y2);
            direction = 1;
        }
        // Parts above or below the area are cut off; an edge wholly outside is skipped.
        if (y1 < 0)
            y1 = 0;
        if (y2 > heightLimit)
            y2 = heightLimit;
        if (y1 >= y2)
            continue;

        const double startX = 256.0f * from.x;
        const double multiplier = (to.x - from.x) / (to.y - from.y);
        // Steeper slopes take finer steps: a slope of 3 pixels a row gives 256 / 4 = 64 sub-rows a
        // step, and a vertical edge takes 256.
        const int stepSize = juce::jlimit (1, 256, 256 / (1 + (int) std::abs (multiplier)));

        do
        {
            // A step never crosses into the next row.
            const int step = juce::jmin (stepSize, y2 - y1, 256 - (y1 & 255));
            // x is sampled at the middle of the step.
            int x = juce::roundToInt (startX + multiplier * ((y1 + (step >> 1)) - startY));
            if (x < leftLimit)
                x = leftLimit;
            else if (x >= rightLimit)
                x = rightLimit - 1;

            const int line = y1 >> 8;
            int& n = counts[(size_t) line];
            if (n >= stride)
                widen();
            // The winding is weighted by the step, so an edge crossing a whole row counts 256.
            items[(size_t) line * (size_t) stride + (size_t) n] = { x, direction * step };
            ++n;
            y1 += step;
        }
        while (y1 < y2);
    }
    sorted = false;
}

void PolygonCoverage::widen()
{
    // Rare (a shape whose edges cross a line many times): twice the room for every line.
    const int newStride = stride * 2;
    // Sized for every row, with only each row's used crossings copied.
    std::vector<Item> wider ((size_t) bounds.getHeight() * (size_t) newStride);
    for (size_t line = 0; line < counts.size(); ++line)
        for (int i = 0; i < counts[line]; ++i)
            wider[line * (size_t) newStride + (size_t) i] = items[line * (size_t) stride + (size_t) i];
    items = std::move (wider);
    stride = newStride;
}

void PolygonCoverage::sortLines() noexcept
{
    // Each line's crossings in order of x.
    for (size_t line = 0; line < counts.size(); ++line)
    {
        const int num = counts[line];
        Item* const first = items.data() + line * (size_t) stride;
        // Insertion sort keeps crossings with equal x in the order they were added.
        for (int i = 1; i < num; ++i)
        {
            const Item item = first[i];
            int j = i;
            for (; j > 0 && first[j - 1].x > item.x; --j)
                first[j] = first[j - 1];
            first[j] = item;
        }
    }
    sorted = true;
}
