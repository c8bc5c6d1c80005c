#include "editor/ImageRuns.h"

namespace
{
// Shorter clear gaps are blended with their neighbours and shorter opaque stretches blended,
// not copied: a run costs more to start than a few pixels cost to blend.
constexpr int shortestGap = 4;
constexpr int shortestCopy = 8;

enum class Kind
{
    clear,
    translucent,
    opaque
};

Kind kindOf (const juce::PixelARGB& pixel) noexcept
{
    if (pixel.getNativeARGB() == 0)
        return Kind::clear;
    return pixel.getAlpha() == 255 ? Kind::opaque : Kind::translucent;
}
} // namespace

ImageRuns::ImageRuns (const juce::Image& image)
{
    jassert (image.getFormat() == juce::Image::ARGB);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    rowStarts.reserve ((size_t) pixels.height + 1);

    for (int y = 0; y < pixels.height; ++y)
    {
        rowStarts.push_back ((int) runs.size());
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
        const auto add = [this, first = runs.size()] (int start, int end, bool opaque)
        {
            // Neighbouring runs of one kind become one.
            if (runs.size() > first && runs.back().end == start && runs.back().opaque == opaque)
                runs.back().end = end;
            else
                runs.push_back ({ start, end, opaque });
        };

        int x = 0;
        while (x < pixels.width)
        {
            const auto kind = kindOf (row[x]);
            int stretchEnd = x + 1;
            while (stretchEnd < pixels.width && kindOf (row[stretchEnd]) == kind)
                ++stretchEnd;
            const int length = stretchEnd - x;
            if (kind == Kind::opaque)
                add (x, stretchEnd, length >= shortestCopy);
            else if (kind == Kind::translucent || (length < shortestGap && x > 0 && stretchEnd < pixels.width))
                add (x, stretchEnd, false);
            x = stretchEnd;
        }
    }
    rowStarts.push_back ((int) runs.size());
}
