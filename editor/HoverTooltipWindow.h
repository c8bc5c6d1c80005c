#pragma once

#include "editor/TooltipLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SharedInterface;

// The desktop tooltip window, in the product's look. JUCE's own shows a tip only while our
// process owns the keyboard focus, which inside a host it does not until the first click in our
// window; here hovering is enough. A tip over darkArea (the preset browser) is drawn dark.
class HoverTooltipWindow : public juce::TooltipWindow
{
public:
    HoverTooltipWindow (SharedInterface& shared, int delayMs);
    ~HoverTooltipWindow() override;

    void setDarkArea (juce::Component* area) { darkArea = area; }

    juce::String getTipFor (juce::Component&) override;

    const TooltipLook& getLook() const noexcept { return look; }

private:
    TooltipLook look;
    juce::Component::SafePointer<juce::Component> darkArea;

    JUCE_DECLARE_NON_COPYABLE (HoverTooltipWindow)
};
