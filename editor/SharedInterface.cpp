/*
 * Holds the editor's shared resources and the services views call on. The constructor loads the
 * four embedded faces, and getFont picks one by weight or style number with a clamped height.
 * Links and the host description go through test-replaceable functions when they are set. The
 * tooltip window is created and destroyed on demand. The destructor releases the faces and the
 * tooltip window first, then any remaining attachments from the last to the first.
 */
#include "editor/SharedInterface.h"

#include "presets/EmbeddedFaces.h"
#include "editor/HoverTooltipWindow.h"
#include "editor/LinkLauncher.h"

SharedInterface::SharedInterface (ProcessorFace& processorToUse, juce::AudioProcessorValueTreeState& stateToUse)
    : processor (processorToUse), apvts (stateToUse)
{
    // The thin weight is the one kept in typefaceUltralight, and getFont maps it back the same
    // way.
    typefaceUltralight = EmbeddedFaces::create (EmbeddedFaces::Weight::thin);
    typefaceLight = EmbeddedFaces::create (EmbeddedFaces::Weight::light);
    typefaceRegular = EmbeddedFaces::create (EmbeddedFaces::Weight::regular);
    typefaceSemibold = EmbeddedFaces::create (EmbeddedFaces::Weight::semibold);
}

SharedInterface::~SharedInterface()
{
    typefaceUltralight = nullptr;
    typefaceLight = nullptr;
    typefaceRegular = nullptr;
    typefaceSemibold = nullptr;
    tooltipWindow.reset();

    // The editor has emptied both before it deleted its controls; this only covers an owner
    // that did not.
    clearLastFirst (buttonAttachments);
    // Button attachments go before slider attachments, and each array is emptied from its newest
    // element back.
    clearLastFirst (sliderAttachments);
}

juce::Font SharedInterface::getFont (EmbeddedFaces::Weight weight, float height) const
{
    const juce::Typeface::Ptr* face = nullptr;

    switch (weight)
    {
        case EmbeddedFaces::Weight::thin:     face = &typefaceUltralight; break;
        case EmbeddedFaces::Weight::light:    face = &typefaceLight; break;
        case EmbeddedFaces::Weight::semibold: face = &typefaceSemibold; break;
        case EmbeddedFaces::Weight::regular:
        // Bold has no face of its own and shares the regular one.
        case EmbeddedFaces::Weight::bold:     face = &typefaceRegular; break;
    }

    // JUCE limits heights to a wider range of its own; a NaN height also ends at the minimum.
    const float limited = height >= minimumFontHeight ? juce::jmin (height, maximumFontHeight) : minimumFontHeight;

    // A weight not handled by the switch leaves face null, and a face that did not load holds
    // null; both fall back to the default sans-serif font at the clamped height.
    if (face == nullptr || *face == nullptr)
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), limited, juce::Font::plain);

    // The height is already clamped, so for example 0.5 becomes 1 and 5000 becomes 1000.
    return juce::Font (*face).withHeight (limited);
}

juce::Font SharedInterface::getFont (int style, float height) const
{
    using Weight = EmbeddedFaces::Weight;
    // Style 2, or any number other than 0, 1 and 3, gives the regular face.
    switch (style)
    {
        case 0:  return getFont (Weight::thin, height);
        case 1:  return getFont (Weight::light, height);
        case 3:  return getFont (Weight::semibold, height);
        default: return getFont (Weight::regular, height);
    }
}

void SharedInterface::openLink (const juce::String& link) const
{
    // With a linkOpener set, empty links are dropped before it is called; without one,
    // LinkLauncher receives the link as it is.
    if (linkOpener)
    {
        if (link.isNotEmpty())
            linkOpener (link);
    }
    else
    {
        LinkLauncher::open (link);
    }
}

juce::String SharedInterface::describeHost() const
{
    return hostDescription ? hostDescription() : juce::PluginHostType().getHostDescription();
}

juce::AudioProcessorValueTreeState::ButtonAttachment* SharedInterface::attachButton (const juce::String& parameterId, juce::Button& button)
{
    // The array owns the attachment, so the returned pointer stays valid only until the
    // attachments are cleared.
    return buttonAttachments.add (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, parameterId, button));
}

void SharedInterface::setTooltipsShown (bool shown)
{
    if (! shown)
    {
        // Turning tips off deletes the window outright, and a later call to show them builds a new
        // one.
        tooltipWindow.reset();
        return;
    }

    // Repeated calls to show tips keep the existing window rather than making another.
    if (tooltipWindow == nullptr)
    {
        auto window = std::make_unique<HoverTooltipWindow> (*this, tooltipDelayMs);
        // The window is given the current dark area at creation, since an area set earlier would
        // otherwise be lost.
        window->setDarkArea (darkTooltipArea.getComponent());
        tooltipWindow = std::move (window);
        tooltipWindow->setAlwaysOnTop (true);
    }
}

void SharedInterface::setDarkTooltipArea (juce::Component* area)
{
    // The SafePointer becomes null if the area component is deleted, so a stale area is never
    // handed on later.
    darkTooltipArea = area;
    // The dynamic cast skips a missing window or one that is not a HoverTooltipWindow.
    if (auto* window = dynamic_cast<HoverTooltipWindow*> (tooltipWindow.get()))
        window->setDarkArea (area);
}
