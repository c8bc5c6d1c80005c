/*
 * Picks the embedded font data for a weight and turns it into a typeface. The result is null when
 * the platform cannot read the bytes as a font.
 */
#include "presets/EmbeddedFaces.h"

#include "VellomarEditorResources.h"

namespace EmbeddedFaces
{
juce::Typeface::Ptr create (Weight weight)
{
    namespace R = VellomarEditorResources;
    const unsigned char* data = nullptr;
    std::size_t size = 0;

    // Every enumerator has a case that sets data and size from the matching resource pair.
    switch (weight)
    {
        case Weight::thin:     data = R::faceThinOtf;     size = R::faceThinOtfSize;     break;
        case Weight::light:    data = R::faceLightOtf;    size = R::faceLightOtfSize;    break;
        case Weight::regular:  data = R::faceRegularOtf;  size = R::faceRegularOtfSize;  break;
        case Weight::semibold: data = R::faceSemiboldOtf; size = R::faceSemiboldOtfSize; break;
        case Weight::bold:     data = R::faceBoldOtf;     size = R::faceBoldOtfSize;     break;
    }

    // Each call builds a fresh typeface from the bytes; nothing is cached here.
    auto face = juce::Typeface::createSystemTypefaceFor (data, size);

    // FreeType leaves the name empty when it could not parse the data.
    if (face == nullptr || face->getName().isEmpty())
        return nullptr;

    return face;
}
} // namespace EmbeddedFaces
