#include "editor/PaddedRgbPixels.h"

#include <cstring>

// Sizes below one become one, so a zero or negative request gives a 1 by 1 image; each row is four
// bytes a pixel with no padding.
PaddedRgbPixels::PaddedRgbPixels (int pixelsWide, int pixelsHigh)
    : juce::ImagePixelData (juce::Image::RGB, juce::jmax (1, pixelsWide), juce::jmax (1, pixelsHigh)),
      lineStride (4 * juce::jmax (1, pixelsWide))
{
    // Opaque black, as a cleared RGB image is.
    pixels.allocate ((size_t) lineStride * (size_t) height, true);
}

std::unique_ptr<juce::LowLevelGraphicsContext> PaddedRgbPixels::createLowLevelContext()
{
    sendDataChangeMessage();
    // The change message goes out before the renderer is made, because the context will write into
    // these pixels through an Image that wraps this data.
    return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (this));
}

juce::ImagePixelData::Ptr PaddedRgbPixels::clone()
{
    auto* copy = new PaddedRgbPixels (width, height);
    std::memcpy (copy->pixels.get(), pixels.get(), (size_t) lineStride * (size_t) height);
    // The raw pointer goes straight into the returned Ptr, which takes ownership of the new copy.
    return *copy;
}

std::unique_ptr<juce::ImageType> PaddedRgbPixels::createType() const
{
    return std::make_unique<juce::SoftwareImageType>();
}

void PaddedRgbPixels::initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode)
{
    // For example, at (2, 1) in a 10-wide image the offset is 2 × 4 + 1 × 40 = 48 bytes.
    const auto offset = (size_t) x * 4 + (size_t) y * (size_t) lineStride;
    bitmap.data = pixels + offset;
    // The size counts only the bytes from that offset to the end of the block.
    bitmap.size = (size_t) height * (size_t) lineStride - offset;
    bitmap.pixelFormat = pixelFormat;
    bitmap.lineStride = lineStride;
    bitmap.pixelStride = 4;

    // Only writable views report a change; read-only ones leave listeners alone.
    if (mode != juce::Image::BitmapData::readOnly)
        sendDataChangeMessage();
}
