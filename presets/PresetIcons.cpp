/*
 * Maps each icon to its SVG bytes compiled into the editor's resources and parses them into a
 * drawing; createColumnIcons parses the four a column uses, and copyOf duplicates one so each
 * column owns its own.
 */
#include "presets/PresetIcons.h"

#include "VellomarEditorResources.h"

namespace PresetIcons
{
std::unique_ptr<juce::Drawable> create (Icon icon)
{
    namespace R = VellomarEditorResources;
    const unsigned char* data = nullptr;
    std::size_t size = 0;

    // A value outside these six cases leaves data null and size zero.
    switch (icon)
    {
        case Icon::copy:        data = R::copySvg;        size = R::copySvgSize;        break;
        case Icon::paste:       data = R::pasteSvg;       size = R::pasteSvgSize;       break;
        case Icon::folder:      data = R::folderSvg;      size = R::folderSvgSize;      break;
        case Icon::favourites:  data = R::favouritesSvg;  size = R::favouritesSvgSize;  break;
        case Icon::starFilled:  data = R::starFilledSvg;  size = R::starFilledSvgSize;  break;
        case Icon::starOutline: data = R::starOutlineSvg; size = R::starOutlineSvgSize; break;
    }

    return juce::Drawable::createFromImageData (data, size);
}

ColumnIcons createColumnIcons()
{
    // Braced in field order, so the order here must match ColumnIcons: folder, favourites,
    // starFilled, starOutline.
    return { create (Icon::folder), create (Icon::favourites), create (Icon::starFilled), create (Icon::starOutline) };
}

std::unique_ptr<juce::Drawable> copyOf (const juce::Drawable* drawable)
{
    return drawable != nullptr ? drawable->createCopy() : nullptr;
}
} // namespace PresetIcons
