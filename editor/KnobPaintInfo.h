#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv
{
class KnobLayers;

// What a knob painter draws from, gathered by the knob at each paint.
struct KnobPaintInfo
{
    juce::Rectangle<float> bounds;
    float sliderPos = 0.0f;
    float rotaryStartAngle = 0.0f;
    float rotaryEndAngle = 0.0f;
    float angle = 0.0f;
    bool isMouseOver = false;
    bool isMouseDown = false;
    int mode = 0;
    juce::String label;
    juce::String valueText;
    juce::Colour colour;
    juce::Colour secondaryColour;
    float scale = 1.0f;

    // The knob's own image cache for its fixed layers; a painter draws everything afresh
    // when it is null.
    KnobLayers* layers = nullptr;
};
} // namespace qv
