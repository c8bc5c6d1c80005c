#pragma once

#include "editor/KnobPaintInfo.h"
#include "editor/Shadows.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace qv
{
// The images a painter keeps between paints of one knob.
class KnobLayers
{
public:
    CachedLayer body;    // disc, its shadows, outline and track
    CachedMask arcGlow;  // the blurred value arc
    CachedLayer whole;   // the finished knob, caption included
};

// A rotary slider that draws nothing itself: each paint hands its state to a painter. Its
// component ID is the parameter's id string. (juce::Slider is already a tooltip client.)
class Knob : public juce::Slider
{
public:
    using Painter = std::function<void (juce::Graphics&, const KnobPaintInfo&)>;

    Knob (Painter painterToUse, const juce::ParameterID& parameter);
    ~Knob() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The record paint hands to the painter.
    KnobPaintInfo makePaintInfo();

    void setKnobColour (juce::Colour newColour);
    void setLabel (const juce::String& newLabel);
    void setMode (int newMode);

    static constexpr float startAngle = 1.2f * juce::MathConstants<float>::pi;
    static constexpr float endAngle = 2.8f * juce::MathConstants<float>::pi;

    Painter painter;
    int mode = 0;
    juce::Colour colour { 0xff4a9eff };
    juce::Colour secondaryColour { 0xff2a2a2a };
    juce::String label;
    float scale = 1.0f;
    bool isMouseOver = false;
    bool isMouseDown = false;
    juce::ParameterID parameterId;
    KnobLayers layers;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace qv
