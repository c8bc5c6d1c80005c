// Typed names that are cleaned or cut on their way to a file name never land on a file another
// name made: distinct names stay distinct files.
#include "presets/FakeProcessor.h"

#include "presets/PresetNaming.h"

namespace
{
struct CollapseCase
{
    const char* label;
    juce::String existing;  // the file another name made, relative to the root
    juce::String typed;
    juce::String expected;  // where the typed name is saved
};

const juce::String longStem = juce::String::repeatedString ("x", 300);
} // namespace

TEST (CollapsingNames, aCleanedOrCutNameTakesTheNextFreeName)
{
    const CollapseCase cases[] = {
        { "a dropped colon",          "Mine1.qvpreset",            "Mine:1",          "Mine1 2.qvpreset" },
        { "dropped marks, taken twice", "Lead 1 Warm.qvpreset",     "Lead #1: Warm?",  "Lead 1 Warm 2.qvpreset" },
        { "in a folder",              "Bank/Mine1.qvpreset",       "Bank/Mine|1",     "Bank/Mine1 2.qvpreset" },
        { "nothing there yet",        "Other.qvpreset",            "Mine:1",          "Mine1.qvpreset" },
        { "the very name typed",      "Mine1.qvpreset",            "Mine1",           "Mine1.qvpreset" },
    };

    for (const auto& c : cases)
    {
        TempFolder folder;
        folder.preset (c.existing, "Other");
        juce::File file;
        ASSERT_TRUE (PresetNaming::fileForTypedName (folder.root, folder.root, c.typed, file).wasOk()) << c.label;
        EXPECT_EQ (file, folder.root.getChildFile (c.expected)) << c.label;
    }

    // Two long names that differ only past the cut: the second gets a file of its own.
    TempFolder folder;
    juce::File first, second;
    ASSERT_TRUE (PresetNaming::fileForTypedName (folder.root, folder.root, longStem + "A", first).wasOk());
    ASSERT_TRUE (first.replaceWithText ("<VellomarSettings/>"));
    ASSERT_TRUE (PresetNaming::fileForTypedName (folder.root, folder.root, longStem + "B", second).wasOk());
    EXPECT_NE (first, second);
    EXPECT_FALSE (second.exists());
    EXPECT_LE ((int) second.getFileName().getNumBytesAsUTF8(), PresetNaming::maximumFileNameBytes);
}
