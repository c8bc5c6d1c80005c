/*
 * Hands out the glow masks for front-row cells, making each one at most once per band and size
 * step. A cell's height maps to a step through the logarithm of its magnification. Each step's
 * mask is made at that step's height and shifted by whole pixels onto the actual cell. At most
 * `capacity` masks are kept, and the one used longest ago gives way. A change of geometry or pixel
 * scale empties the list.
 */
#include "editor/GlowCache.h"

#include <cmath>

namespace
{
// The perspective's magnification at the centre of the front row's cell at height h: how large
// the cell is drawn, up to a constant.
float magnification (const HexagonField& f, float h) noexcept
{
    return 1.0f / ((f.halfR * f.c + h * f.s) * f.persp + 1.0f);
}

juce::Point<float> centreOf (const HexagonField& f, float colX, float h) noexcept
{
    return HexagonField::boundsOf (f.corners (colX, h, f.halfR)).getCentre();
}
} // namespace

int GlowCache::sizeStepOf (const HexagonField& f, float h) noexcept
{
    // Steps are equal ratios of magnification. For example, a magnification of 1.05 gives log
    // 0.0488, divided by 0.01 that is 4.88, so step 5.
    return (int) std::lround (std::log (magnification (f, h)) / sizeStep);
}

float GlowCache::heightOfStep (const HexagonField& f, int step) noexcept
{
    const float inverse = std::exp (-(float) step * sizeStep);
    // Inverts `magnification`: exp(-step·sizeStep) is 1/m, which is solved for h.
    return ((inverse - 1.0f) / f.persp - f.halfR * f.c) / f.s;
}

void GlowCache::clear()
{
    entries.clear();
}

ShadowMask GlowCache::get (const Shadows& shadows, const HexagonField& f, int band, float h, float pixelScale)
{
    if (! shadows.isOn())
        return {};

    // The key for reuse. A change in any of the four values invalidates every mask.
    const std::array<float, 4> now { f.r, f.cx, f.yOff, pixelScale };
    if (now != geometry)
    {
        clear();
        geometry = now;
    }

    const float colX = (float) band * f.p + f.x0;
    const int step = sizeStepOf (f, h);
    Entry* entry = nullptr;
    for (auto& e : entries)
        if (e.band == band && e.step == step)
            entry = &e;

    if (entry == nullptr)
    {
        // When the list is full, the entry with the smallest `lastUse` is erased.
        if ((int) entries.size() >= capacity)
        {
            auto oldest = entries.begin();
            for (auto e = entries.begin(); e != entries.end(); ++e)
                if (e->lastUse < oldest->lastUse)
                    oldest = e;
            entries.erase (oldest);
        }

        const float madeAt = heightOfStep (f, step);
        juce::Path cell;
        f.hexagon (cell, colX, madeAt, f.halfR);
        entries.push_back ({ band, step, shadows.makeDropMask (cell, f.glowRadius(), f.glowSpread(), pixelScale), centreOf (f, colX, madeAt), 0 });
        entry = &entries.back();
        ++made;
    }

    // `uses` only ever grows, so a larger `lastUse` means more recent use.
    entry->lastUse = ++uses;
    auto mask = entry->mask;
    if (! mask.isEmpty())
    {
        // The mask was made for the middle of the step: moved by whole pixels to this cell.
        const auto shift = ((centreOf (f, colX, h) - entry->centre) * pixelScale).roundToInt();
        // The offset is rounded in pixels and then turned back into units, so the mask lands on
        // the pixel grid.
        mask.origin += shift.toFloat() / pixelScale;
    }
    return mask;
}
