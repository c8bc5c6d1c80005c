#pragma once

#include "plugin/VellomarAudioProcessor.h"
#include "presets/EmbeddedFaces.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// The editor's UI context: made first by the editor and handed by reference to every view,
// pop-up and knob painter, none of which copies it or outlives it. It carries the fonts, the
// layout unit and the attachments that must live as long as the controls they drive.
class SharedInterface
{
public:
    SharedInterface (VellomarAudioProcessor& processorToUse, juce::AudioProcessorValueTreeState& stateToUse);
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

    VellomarAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& apvts;
    juce::Typeface::Ptr typefaceUltralight;
    juce::Typeface::Ptr typefaceLight;
    juce::Typeface::Ptr typefaceRegular;
    juce::Typeface::Ptr typefaceSemibold;
    float unit = 9.0f;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachments;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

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
