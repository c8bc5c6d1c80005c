#pragma once

#include "editor/Shadows.h"
#include "plugin/ProcessorFace.h"
#include "presets/EmbeddedFaces.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

// The editor's UI context: made first by the editor and handed by reference to every view,
// pop-up and knob painter, none of which copies it or outlives it. It carries the fonts, the
// layout unit and the attachments that must live as long as the controls they drive.
class SharedInterface
{
public:
    SharedInterface (ProcessorFace& processorToUse, juce::AudioProcessorValueTreeState& stateToUse);
    ~SharedInterface();

    // The face of a weight (bold, the browser's own, gives regular here); the height is kept
    // within 1..1000 pixels. A face that failed to load gives JUCE's default sans-serif face.
    juce::Font getFont (EmbeddedFaces::Weight weight, float height) const;

    // The same by style number: 0 thin, 1 light, 3 semibold, any other number regular.
    juce::Font getFont (int style, float height) const;

    // A new attachment between the parameter and the button, kept alive here.
    juce::AudioProcessorValueTreeState::ButtonAttachment* attachButton (const juce::String& parameterId, juce::Button& button);

    // Makes or removes the desktop tooltip window (700 ms delay, always on top): tips from the
    // first hover, in the product's look.
    void setTooltipsShown (bool shown);

    // Tips over this component and its children are drawn light on dark (the preset browser).
    void setDarkTooltipArea (juce::Component* area);

    // The views' shadows and glows, switched by the processor's glow setting; each blur they
    // run is counted in blurRuns.
    Shadows shadows() const noexcept { return Shadows (processor.interfaceSettings().glowRenderer, &blurRuns); }

    // Opens a web or mail link through linkOpener, or the desktop's handler (LinkLauncher).
    void openLink (const juce::String& link) const;

    // The host's description as the about view shows it: hostDescription's, or JUCE's.
    juce::String describeHost() const;

    ProcessorFace& processor;
    juce::AudioProcessorValueTreeState& apvts;
    juce::Typeface::Ptr typefaceUltralight;
    juce::Typeface::Ptr typefaceLight;
    juce::Typeface::Ptr typefaceRegular;
    juce::Typeface::Ptr typefaceSemibold;
    float unit = 9.0f;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachments;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    // What tests replace, for this editor alone (two instances in a host never share them):
    // the animations' clock in milliseconds, the link opener and the host's description.
    // Each empty means the real one.
    std::function<double()> animationClock;
    std::function<void (const juce::String&)> linkOpener;
    std::function<juce::String()> hostDescription;

    // How many blurs this editor's shadows have run, so tests can see that none did.
    mutable long long blurRuns = 0;

    static constexpr float minimumFontHeight = 1.0f;
    static constexpr float maximumFontHeight = 1000.0f;
    static constexpr int tooltipDelayMs = 700;

private:
    juce::Component::SafePointer<juce::Component> darkTooltipArea;

    // Deletes an owned array's elements from the last to the first.
    template <typename Element>
    static void clearLastFirst (juce::OwnedArray<Element>& array)
    {
        while (! array.isEmpty())
            array.removeLast();
    }

    JUCE_DECLARE_NON_COPYABLE (SharedInterface)
};
