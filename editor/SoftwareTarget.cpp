#include "editor/SoftwareTarget.h"

#include "editor/LayerPainter.h"

namespace
{
using State = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleClip = State::RectangleListRegionType;

// The renderer keeps its state in a protected member; a member pointer named through a
// derived class reaches it on any renderer, without casting the object to what it is not.
struct StateAccess : juce::LowLevelGraphicsSoftwareRenderer
{
    static const State& of (juce::LowLevelGraphicsSoftwareRenderer& renderer)
    {
        return *(renderer.*(&StateAccess::stack));
    }
};
} // namespace

std::optional<SoftwareTarget> SoftwareTarget::of (juce::Graphics& g)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr)
        return {};

    const auto& state = StateAccess::of (*renderer);
    const auto* clip = dynamic_cast<const RectangleClip*> (state.clip.get());
    if (clip == nullptr || ! state.transform.isOnlyTranslated || ! state.image.isValid())
        return {};

    const juce::Image::BitmapData pixels (state.image, juce::Image::BitmapData::readOnly);
    if (pixels.pixelStride != 4 || (pixels.pixelFormat != juce::Image::ARGB && pixels.pixelFormat != juce::Image::RGB))
        return {};

    SoftwareTarget target { state.image, state.transform.offset, clip->clip };
    // The painters write only inside the clip, so it never reaches past the image.
    target.clip.clipTo (state.image.getBounds());
    target.clip.offsetAll (-target.origin);
    return target;
}

void SoftwareTarget::drawImageAt (juce::Graphics& g, const juce::Image& image, juce::Point<int> position, const ImageRuns* runs)
{
    g.setOpacity (1.0f);
    if (image.getFormat() == juce::Image::ARGB)
        if (auto target = of (g))
        {
            LayerPainter painter (target->image, target->origin);
            for (const auto& shown : target->clip)
                if (runs != nullptr)
                    painter.drawImage (image, *runs, position, shown);
                else
                    painter.drawImage (image, position, shown);
            return;
        }
    g.drawImageAt (image, position.x, position.y);
}
