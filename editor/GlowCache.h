#pragma once

#include "editor/HexagonField.h"
#include "editor/Shadows.h"

#include <array>
#include <vector>

// The level display's glow: the loudest front cell's hexagon, blurred. The blur is the costliest
// thing in a frame and the shape hardly changes between frames, so a few masks are kept, each
// made for one band and one step of the cell's projected size, and a cell anywhere within that
// step reuses it, moved to the cell's own whole-pixel position. A size step of 1 % cannot be
// seen under a blur this wide. Any change of the field's geometry (size, unit) or of the pixel
// scale starts afresh.
class GlowCache
{
public:
    static constexpr int capacity = 12;
    static constexpr float sizeStep = 0.01f;

    // The glow mask of the front row's cell of a band at height h (the field's h: the level
    // times the height scale, lifted) in field f, at pixelScale pixels a unit.
    ShadowMask get (const Shadows& shadows, const HexagonField& f, int band, float h, float pixelScale);

    void clear();
    int size() const noexcept { return (int) entries.size(); }
    long long madeCount() const noexcept { return made; }

    // Which size step a front-row cell at height h belongs to, and the height whose cell lies
    // in the middle of that step (the one its mask is made for).
    static int sizeStepOf (const HexagonField& f, float h) noexcept;
    static float heightOfStep (const HexagonField& f, int step) noexcept;

private:
    struct Entry
    {
        int band = 0, step = 0;
        ShadowMask mask;
        juce::Point<float> centre; // of the cell the mask was made for, in units
        unsigned long long lastUse = 0;
    };

    std::vector<Entry> entries;
    std::array<float, 4> geometry {};
    unsigned long long uses = 0;
    long long made = 0;
};
