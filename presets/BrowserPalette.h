#pragma once

#include <juce_graphics/juce_graphics.h>

// The six colours the preset browser, its columns and its windows draw with (the editor's own
// are uiPalette's).
namespace browserPalette
{
extern const juce::Colour black; // the windows' backdrop and panels
extern const juce::Colour dark;  // resting action faces
extern const juce::Colour light; // text
extern const juce::Colour grey;  // secondary text, outlines
extern const juce::Colour blue;  // pressed faces, selection
extern const juce::Colour teal;  // icon faces, confirmations
} // namespace browserPalette
