/*
 * Defines the six shared colours the browser headers declare, one constant each.
 */
#include "presets/BrowserPalette.h"

namespace browserPalette
{
const juce::Colour black (0xff000000);
const juce::Colour dark (0xff111111);
const juce::Colour light (0xffdddddd);
const juce::Colour grey (0xffaaaaaa);
const juce::Colour blue (0xff0094d8);
const juce::Colour teal (0xff50d2d7);
} // namespace browserPalette
