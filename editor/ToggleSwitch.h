#pragma once

#include <juce_graphics/juce_graphics.h>

// The on/off switch the tape panel and the settings view draw over their transparent toggle
// buttons: a dark rounded track and a round thumb, accent and on the right when on.
namespace ToggleSwitch
{
void draw (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, float unit);
} // namespace ToggleSwitch
