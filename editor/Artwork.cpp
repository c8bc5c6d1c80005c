/*
 * Turns the embedded SVG resources into drawables and flattens the product logo into one path.
 * create parses the resource for an item. outline walks the parsed component tree, collecting each
 * DrawablePath. productLogoOutline chains the two.
 */
#include "editor/Artwork.h"

#include "VellomarEditorResources.h"

#include <functional>

namespace Artwork
{
std::unique_ptr<juce::Drawable> create (Item item)
{
    namespace R = VellomarEditorResources;
    switch (item)
    {
        case Item::productLogo: return juce::Drawable::createFromImageData (R::logoSvg, R::logoSvgSize);
        case Item::makerLogo:   return juce::Drawable::createFromImageData (R::makerLogoSvg, R::makerLogoSvgSize);
        case Item::chatIcon:    return juce::Drawable::createFromImageData (R::chatIconSvg, R::chatIconSvgSize);
        case Item::mailIcon:    return juce::Drawable::createFromImageData (R::mailIconSvg, R::mailIconSvgSize);
        case Item::webIcon:     return juce::Drawable::createFromImageData (R::webIconSvg, R::webIconSvgSize);
    }
    // Reached only for a value outside the enum, giving null as a parse failure does.
    return {};
}

juce::Path outline (juce::Drawable& drawable)
{
    juce::Path result;
    // Non-zero winding fills overlapping subpaths as their union.
    result.setUsingNonZeroWinding (true);
    // Held in a std::function so the lambda can call itself; the walk is depth-first, visiting
    // each parent before its children.
    std::function<void (juce::Component*)> walk = [&] (juce::Component* c)
    {
        if (auto* shape = dynamic_cast<juce::DrawablePath*> (c))
        {
            // The path in the drawing's own coordinates, as the parser placed it.
            auto path = shape->getPath();
            path.applyTransform (shape->getTransform());
            result.addPath (path);
        }
        for (auto* child : c->getChildren())
            walk (child);
    };
    walk (&drawable);
    return result;
}

juce::Path productLogoOutline()
{
    // The outline is empty when parsing fails, which callers test with isEmpty.
    if (auto drawable = create (Item::productLogo))
        return outline (*drawable);
    return {};
}
} // namespace Artwork
