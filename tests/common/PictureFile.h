#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

// Pictures of the interface go to one folder in the build tree, to be looked at.
inline void savePicture (const juce::Image& image, const juce::String& name)
{
    auto folder = juce::File (VELLOMAR_PICTURE_DIR);
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}
