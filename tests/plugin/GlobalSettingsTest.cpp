/*
 * Checks how a processor reads and writes the settings file kept in the folder above the preset
 * root, each case in a temporary home of its own. When no file exists, constructing a processor
 * writes one with the default values. saveGlobals writes the current values in a fixed attribute
 * order with CRLF line ends, and a later instance reads them back. Values are read as integer
 * prefixes and as flag words. A file that was read, a file that cannot be parsed, and a folder
 * standing at the file's name are all left as they were.
 */
#include <gtest/gtest.h>

#include "common/ProcessorInsides.h"
#include "common/TempHome.h"
#include "plugin/VellomarAudioProcessor.h"

namespace globalSettingsTest
{
struct GlobalsFixture : ::testing::Test
{
    // The path is recomputed on each call from the home's preset root: the settings file sits in
    // that root's parent folder.
    juce::File file() const { return home.presetRoot().getParentDirectory().getChildFile ("Vellomar_globals.txt"); }

    // Puts a settings file in place before any processor has run.
    void writeFile (const juce::String& text)
    {
        file().getParentDirectory().createDirectory();
        ASSERT_TRUE (file().replaceWithText (text, false, false, nullptr));
    }

    // Each test gets its own TempHome, and file() derives from it, so no two tests share a
    // settings file.
    TempHome home;
};

// The expected bytes exactly: an XML declaration, a blank line, and the element wrapped after
// animationPlayer with an indented continuation line, all with CRLF. The comparison is byte for
// byte, so a change in attribute order, spacing or line ends fails it.
const char* const defaultFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "\r\n"
    "<VellomarGlobals uiWidth=\"900\" uiHeight=\"300\" openGLmode=\"1\" toolTips=\"1\" animationPlayer=\"1\"\r\n"
    "                 glowRenderer=\"1\" oversamplingFactor=\"1\"/>\r\n";

TEST_F (GlobalsFixture, missingFileIsWrittenWithTheDefaults)
{
    ASSERT_FALSE (file().exists());
    VellomarAudioProcessor processor;

    // The processor must use the same path the fixture computes.
    EXPECT_EQ (ProcessorInsides (processor).globalsFile(), file());
    ASSERT_TRUE (file().existsAsFile());
    EXPECT_EQ (file().loadFileAsString(), defaultFile);

    EXPECT_EQ (processor.interfaceSettings().uiWidth, 900);
    EXPECT_EQ (processor.interfaceSettings().uiHeight, 300);
    EXPECT_TRUE (processor.interfaceSettings().toolTips);
    EXPECT_TRUE (processor.interfaceSettings().animationPlayer);
    EXPECT_TRUE (processor.interfaceSettings().glowRenderer);
    EXPECT_EQ (processor.getOversamplingFactor(), 1);
}

TEST_F (GlobalsFixture, saveWritesTheCurrentMembersInOrder)
{
    VellomarAudioProcessor processor;
    processor.interfaceSettings().uiWidth = 1350;
    processor.interfaceSettings().uiHeight = 450;
    processor.interfaceSettings().toolTips = false;
    processor.interfaceSettings().glowRenderer = false;
    processor.setOversamplingFactor (4);
    processor.saveGlobals();

    // Same layout as the defaults. openGLmode and animationPlayer were not touched, so they stay
    // 1.
    EXPECT_EQ (file().loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<VellomarGlobals uiWidth=\"1350\" uiHeight=\"450\" openGLmode=\"1\" toolTips=\"0\" animationPlayer=\"1\"\r\n"
               "                 glowRenderer=\"0\" oversamplingFactor=\"4\"/>\r\n");

    // A second instance built after the save must read back every changed value.
    VellomarAudioProcessor next;
    EXPECT_EQ (next.interfaceSettings().uiWidth, 1350);
    EXPECT_EQ (next.interfaceSettings().uiHeight, 450);
    EXPECT_FALSE (next.interfaceSettings().toolTips);
    EXPECT_TRUE (next.interfaceSettings().animationPlayer);
    EXPECT_FALSE (next.interfaceSettings().glowRenderer);
    EXPECT_EQ (next.getOversamplingFactor(), 4);
}

TEST_F (GlobalsFixture, valuesAreReadAsIntegerPrefixesAndFlags)
{
    // The expected values trace the parsing rules. A factor of 3 falls back to 1, while "4abc" and
    // " 2" read as 4 and 2. A missing uiWidth gives 0, not 900, and a missing flag gives false.
    // "1200px" reads as 1200 and "-40" is kept as is. "yes", " True", "Y" and "t" count as true,
    // while "False" and "n" count as false. A different root tag is still read.
    const struct
    {
        const char* name;
        const char* element;
        int width, height;
        bool toolTips, animation, glow;
        int factor;
    } cases[] = {
        { "factor 3", "<VellomarGlobals uiWidth=\"900\" uiHeight=\"300\" toolTips=\"1\" animationPlayer=\"1\" glowRenderer=\"1\" oversamplingFactor=\"3\"/>", 900, 300, true, true, true, 1 },
        { "factor 4", "<VellomarGlobals uiWidth=\"900\" uiHeight=\"300\" toolTips=\"1\" animationPlayer=\"1\" glowRenderer=\"1\" oversamplingFactor=\"4\"/>", 900, 300, true, true, true, 4 },
        { "factor 4 and letters", "<VellomarGlobals uiWidth=\"900\" uiHeight=\"300\" toolTips=\"1\" animationPlayer=\"1\" glowRenderer=\"1\" oversamplingFactor=\"4abc\"/>", 900, 300, true, true, true, 4 },
        { "factor 2", "<VellomarGlobals oversamplingFactor=\" 2\" toolTips=\"1\"/>", 0, 0, true, false, false, 2 },
        { "no factor", "<VellomarGlobals uiWidth=\"900\" uiHeight=\"300\" toolTips=\"1\" animationPlayer=\"1\" glowRenderer=\"1\"/>", 900, 300, true, true, true, 1 },
        { "no toolTips", "<VellomarGlobals uiWidth=\"900\" uiHeight=\"300\" animationPlayer=\"1\" glowRenderer=\"1\" oversamplingFactor=\"1\"/>", 900, 300, false, true, true, 1 },
        { "no uiWidth", "<VellomarGlobals uiHeight=\"300\" toolTips=\"1\" animationPlayer=\"1\" glowRenderer=\"1\" oversamplingFactor=\"1\"/>", 0, 300, true, true, true, 1 },
        { "another root tag", "<SomeoneElsesSettings uiWidth=\"1200\" uiHeight=\"400\" toolTips=\"0\" animationPlayer=\"1\" glowRenderer=\"0\" oversamplingFactor=\"2\"/>", 1200, 400, false, true, false, 2 },
        { "flag words", "<VellomarGlobals uiWidth=\"1200px\" uiHeight=\"-40\" toolTips=\"yes\" animationPlayer=\"False\" glowRenderer=\" True\"/>", 1200, -40, true, false, true, 1 },
        { "out of range sizes are kept", "<VellomarGlobals uiWidth=\"99999\" uiHeight=\"1\" toolTips=\"Y\" animationPlayer=\"t\" glowRenderer=\"n\"/>", 99999, 1, true, true, false, 1 },
    };

    for (const auto& c : cases)
    {
        TempHome caseHome;
        const auto caseFile = caseHome.presetRoot().getParentDirectory().getChildFile ("Vellomar_globals.txt");
        caseFile.getParentDirectory().createDirectory();
        // The text is written with its CRLFs untouched (no BOM, no line-end conversion), so the
        // check below can compare the file byte for byte.
        const juce::String text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n") + c.element + "\r\n";
        ASSERT_TRUE (caseFile.replaceWithText (text, false, false, nullptr));

        VellomarAudioProcessor processor;
        EXPECT_EQ (processor.interfaceSettings().uiWidth, c.width) << c.name;
        EXPECT_EQ (processor.interfaceSettings().uiHeight, c.height) << c.name;
        EXPECT_EQ (processor.interfaceSettings().toolTips, c.toolTips) << c.name;
        EXPECT_EQ (processor.interfaceSettings().animationPlayer, c.animation) << c.name;
        EXPECT_EQ (processor.interfaceSettings().glowRenderer, c.glow) << c.name;
        EXPECT_EQ (processor.getOversamplingFactor(), c.factor) << c.name;
        // openGLmode stays true in every case, including those whose element never sets it.
        EXPECT_TRUE (processor.interfaceSettings().openGLmode) << c.name;

        // A file that was read is left as it was.
        EXPECT_EQ (caseFile.loadFileAsString(), text) << c.name;
    }
}

TEST_F (GlobalsFixture, unreadableFileKeepsTheDefaultsAndIsNotRewritten)
{
    // Plain text, an unterminated tag, and a well-formed file whose value uses an entity declared
    // in a DOCTYPE: each must leave every default in force.
    const juce::String cases[] = {
        "this is not XML at all",
        "<VellomarGlobals uiWidth=\"1200\"",
        "<?xml version=\"1.0\"?><!DOCTYPE g [<!ENTITY w \"1200\">]><VellomarGlobals uiWidth=\"&w;\" toolTips=\"0\"/>",
    };

    for (const auto& text : cases)
    {
        TempHome caseHome;
        const auto caseFile = caseHome.presetRoot().getParentDirectory().getChildFile ("Vellomar_globals.txt");
        caseFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (caseFile.replaceWithText (text, false, false, nullptr));

        VellomarAudioProcessor processor;
        EXPECT_EQ (processor.interfaceSettings().uiWidth, 900) << text;
        EXPECT_EQ (processor.interfaceSettings().uiHeight, 300) << text;
        EXPECT_TRUE (processor.interfaceSettings().toolTips) << text;
        EXPECT_TRUE (processor.interfaceSettings().animationPlayer) << text;
        EXPECT_TRUE (processor.interfaceSettings().glowRenderer) << text;
        EXPECT_EQ (processor.getOversamplingFactor(), 1) << text;
        // The file is not rewritten with the defaults either.
        EXPECT_EQ (caseFile.loadFileAsString(), text) << text;
    }
}

TEST_F (GlobalsFixture, folderInTheWayIsLeftAloneAndWritingFailsSilently)
{
    // A folder at the settings file's name: construction must neither remove it nor read it as
    // settings.
    ASSERT_TRUE (file().createDirectory());
    VellomarAudioProcessor processor;
    EXPECT_TRUE (file().isDirectory());
    EXPECT_EQ (processor.interfaceSettings().uiWidth, 900);

    // Saving over the folder must leave it a folder.
    processor.saveGlobals();
    EXPECT_TRUE (file().isDirectory());
}

} // namespace globalSettingsTest
