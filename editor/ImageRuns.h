#pragma once

#include <juce_graphics/juce_graphics.h>
#include <vector>

// A premultiplied ARGB image's rows as runs of the pixels drawing it changes: each run either
// opaque (drawing copies it) or translucent (drawing blends it). Fully transparent stretches,
// which drawing leaves alone, lie between the runs. Found once when a cached image is made, so
// that every later draw skips the clear parts and copies the solid ones.
class ImageRuns
{
public:
    struct Run
    {
        int start, end; // pixels [start, end) of the row
        bool opaque;
    };

    ImageRuns() = default;
    explicit ImageRuns (const juce::Image& premultipliedArgb);

    bool isEmpty() const noexcept { return rowStarts.empty(); }
    int getHeight() const noexcept { return (int) rowStarts.size() - 1; }

    const Run* begin (int row) const noexcept { return runs.data() + rowStarts[(size_t) row]; }
    const Run* end (int row) const noexcept { return runs.data() + rowStarts[(size_t) row + 1]; }

private:
    std::vector<Run> runs;
    std::vector<int> rowStarts; // a row's first run, and one past the last row's
};
