#pragma once

#include <juce_graphics/juce_graphics.h>

// An opaque (RGB) image whose pixels take four bytes, laid out as PixelARGB's with the alpha
// byte unused, as the X11 window buffers are. JUCE's own RGB images pack three bytes a pixel;
// four let a pixel be read and written as one word, and several at once, and the image is still
// copied as RGB: onto an RGB target of the same layout as whole rows, onto an ARGB target with
// no blending.
class PaddedRgbPixels : public juce::ImagePixelData
{
public:
    PaddedRgbPixels (int pixelsWide, int pixelsHigh);

    static juce::Image create (int pixelsWide, int pixelsHigh) { return juce::Image (new PaddedRgbPixels (pixelsWide, pixelsHigh)); }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override;
    juce::ImagePixelData::Ptr clone() override;
    std::unique_ptr<juce::ImageType> createType() const override;
    void initialiseBitmapData (juce::Image::BitmapData&, int x, int y, juce::Image::BitmapData::ReadWriteMode) override;

private:
    const int lineStride;
    juce::HeapBlock<juce::uint8> pixels;

    JUCE_DECLARE_NON_COPYABLE (PaddedRgbPixels)
};
