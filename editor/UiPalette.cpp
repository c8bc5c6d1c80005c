/*
 * Defines the six palette colours from six-digit hex strings, each parsed as a 32-bit ARGB value
 * after prefixing FF so that every colour is fully opaque.
 */
#include "editor/UiPalette.h"

namespace
{
juce::Colour opaque (const char* rgb)
{
    return juce::Colour ((juce::uint32) (juce::String ("FF") + rgb).getHexValue32());
}
} // namespace

namespace uiPalette
{
const juce::Colour ink = opaque ("1C1F23");
const juce::Colour inkSecondary = opaque ("3A3F44");
const juce::Colour outline = opaque ("5B6166");
const juce::Colour face = opaque ("ADADBB");
const juce::Colour accent = opaque ("1798B5");
const juce::Colour accentWarm = opaque ("FF7E50");
} // namespace uiPalette
