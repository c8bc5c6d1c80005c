#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// The drawings compiled into the library: our own SVG text.
namespace Artwork
{
enum class Item
{
    productLogo, // wordmark, 1640 × 150
    makerLogo,   // wordmark, 1000 × 131, drawn in black for recolouring
    chatIcon,    // 256 × 256, black
    mailIcon,
    webIcon
};

// Null when the text does not parse.
std::unique_ptr<juce::Drawable> create (Item item);

// Every path of the drawing and its descendants, parent before children, added into one
// non-zero-winding path.
juce::Path outline (juce::Drawable& drawable);

// The product logo's outline, empty when it does not parse.
juce::Path productLogoOutline();
} // namespace Artwork
