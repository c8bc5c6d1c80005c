#pragma once

#include <juce_graphics/juce_graphics.h>

// The six colours every view of the editor draws with (the preset browser has its own).
namespace uiPalette
{
extern const juce::Colour ink;          // text and marks on light faces, dark shadows, the pop-up panel
extern const juce::Colour inkSecondary; // secondary text, off-state fills
extern const juce::Colour outline;      // thin outlines, unlit pop-up items
extern const juce::Colour face;         // the background and the knob body
extern const juce::Colour accent;       // value arcs, glows, on-states, lit items
extern const juce::Colour accentWarm;   // the engaged bypass, hot level cells
} // namespace uiPalette
