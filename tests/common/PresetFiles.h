#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// Writes a file, making its folder first.
inline void writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

// A preset file's text as the processor writes it, with a name and a Drive value.
inline juce::String presetText (const juce::String& name, float drive)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellomarSettings PresetName=\"" + name
         + "\" Version=\"65536\"><Parameters><PARAM id=\"Drive\" value=\"" + juce::String (drive)
         + "\"/></Parameters></VellomarSettings>\r\n";
}
