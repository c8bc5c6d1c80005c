/*
 * A rotary slider that draws nothing itself: each paint gathers the slider's value, angles, hover
 * and press flags, caption and colours into a KnobPaintInfo and hands it to the injected painter,
 * and draws nothing when the painter is empty. The mouse overrides let juce::Slider run the
 * gesture first, then record hover or press and repaint so the painter sees the new flag. The
 * colour, label and mode setters repaint in the same way.
 */
#include "editor/Knob.h"

namespace qv
{
Knob::Knob (Painter painterToUse, const juce::ParameterID& parameter)
    : painter (std::move (painterToUse)), parameterId (parameter)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // 1.2π to 2.8π sweeps 288 degrees and is centred on 2π, which is twelve o'clock; stopAtEnd
    // true keeps a drag from wrapping past either end.
    setRotaryParameters (startAngle, endAngle, true);
    setComponentID (parameterId.getParamID());
}

Knob::~Knob() = default;

void Knob::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    isMouseOver = true;
    repaint();
}

void Knob::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    isMouseOver = false;
    repaint();
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    juce::Slider::mouseDown (e);
    isMouseDown = true;
    repaint();
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    isMouseDown = false;
    repaint();
}

KnobPaintInfo Knob::makePaintInfo()
{
    const auto rotary = getRotaryParameters();
    KnobPaintInfo info;
    info.bounds = { 0.0f, 0.0f, (float) getWidth(), (float) getHeight() };
    // The proportion from 0 to 1 follows the slider's skew, so angle is linear in it: at 0.5 the
    // angle is 1.2π + 0.5 × 1.6π = 2π, straight up.
    info.sliderPos = (float) valueToProportionOfLength (getValue());
    info.rotaryStartAngle = rotary.startAngleRadians;
    info.rotaryEndAngle = rotary.endAngleRadians;
    info.angle = info.rotaryStartAngle + info.sliderPos * (info.rotaryEndAngle - info.rotaryStartAngle);
    info.isMouseOver = isMouseOver;
    info.isMouseDown = isMouseDown;
    info.mode = mode;
    // Falls back to the component's name when no label was set.
    info.label = label.isNotEmpty() ? label : getName();
    info.valueText = getTextFromValue (getValue());
    info.colour = colour;
    info.secondaryColour = secondaryColour;
    info.scale = scale;
    info.layers = &layers;
    return info;
}

void Knob::paint (juce::Graphics& g)
{
    if (painter)
        painter (g, makePaintInfo());
}

void Knob::resized()
{
    juce::Slider::resized();
    repaint();
}

void Knob::setKnobColour (juce::Colour newColour)
{
    colour = newColour;
    repaint();
}

void Knob::setLabel (const juce::String& newLabel)
{
    label = newLabel;
    repaint();
}

void Knob::setMode (int newMode)
{
    mode = newMode;
    repaint();
}
} // namespace qv
