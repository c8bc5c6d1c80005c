#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// The preset browser's icons, parsed from the SVG text compiled into the library.
namespace PresetIcons
{
enum class Icon
{
    copy,
    paste,
    folder,
    favourites,
    starFilled,
    starOutline
};

// Null when the text could not be parsed.
std::unique_ptr<juce::Drawable> create (Icon icon);
} // namespace PresetIcons
