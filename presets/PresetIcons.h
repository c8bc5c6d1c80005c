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

// The four drawings every browser column keeps: parsed once by the browser, which hands each
// new column its own copies (a copy costs a small part of a parse).
struct ColumnIcons
{
    std::unique_ptr<juce::Drawable> folder, favourites, starFilled, starOutline;
};
ColumnIcons createColumnIcons();
// Null for null.
std::unique_ptr<juce::Drawable> copyOf (const juce::Drawable* drawable);
} // namespace PresetIcons
