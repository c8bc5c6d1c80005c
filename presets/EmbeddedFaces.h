#pragma once

#include <juce_graphics/juce_graphics.h>

// The faces compiled into the library. Each call makes a new typeface from the embedded bytes;
// nothing is looked up by family name or installed on the system.
namespace EmbeddedFaces
{
enum class Weight
{
    thin,     // font style 0
    light,    // font style 1
    regular,  // font style 2 and any unlisted style
    semibold, // font style 3
    bold      // the preset browser's bold face
};

// Null when the bytes could not be read as a font.
juce::Typeface::Ptr create (Weight weight);
} // namespace EmbeddedFaces
