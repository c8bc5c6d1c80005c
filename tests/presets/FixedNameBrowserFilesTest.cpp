// Pipes and links at the names the browser opens by itself: its favourites and its name cache.
#include "presets/FakeProcessor.h"
#include "presets/JobSteps.h"

#include "common/FifoWatchdog.h"
#include "presets/qv_PresetManager.h"

namespace
{
// One case: a label, the fixed file name at the library root, and whether the pipe sits outside
// and is reached through a link there.
struct BrowserFileCase
{
    const char* label;
    const char* name;
    bool throughLink;
};

const BrowserFileCase browserFileCases[] = {
    { "favourites",        "favorites.xml",   false },
    { "favourites, link",  "favorites.xml",   true },
    { "name cache",        "preset_info.xml", false },
    { "name cache, link",  "preset_info.xml", true },
};

// Two temporary folders, so a linked case can keep its pipe outside the library.
struct FixedNameBrowserFiles : ::testing::TestWithParam<BrowserFileCase>
{
    TempFolder folder, outsideFolder;
    FakeProcessor processor;
};
} // namespace

TEST_P (FixedNameBrowserFiles, openingAndStarringNeverBlockAndLeaveThePipeAlone)
{
    const auto& c = GetParam();
    const auto preset = folder.preset ("User/Mine.qvpreset", "Mine");
    const auto atName = folder.root.getChildFile (c.name);
    const auto outside = outsideFolder.root.getChildFile ("pipe");

    FifoWatchdog watchdog;
    if (c.throughLink)
    {
        ASSERT_TRUE (watchdog.plant (outside));
        ASSERT_TRUE (outside.createSymbolicLink (atName, true));
    }
    else
    {
        // With no link, the pipe sits directly at the name the browser opens by itself.
        ASSERT_TRUE (watchdog.plant (atName));
    }

    processor.setPresetFolder (folder.root);
    watchdog.start();
    {
        qv_PresetManager browser (processor, folder.root);
        EXPECT_TRUE (JobSteps::scanned (browser));
        EXPECT_EQ (browser.flatPresetList, juce::StringArray (preset.getFullPathName())) << c.label;

        browser.toggleFavourite (preset.getFullPathName());
        // The rescan after the star also gives the browser a reason to write its name cache.
        browser.rescanPresets();
        EXPECT_TRUE (JobSteps::finishRescans (browser));
        if (juce::String (c.name) == "favorites.xml")
        {
            EXPECT_TRUE (browser.statusMessage.isNotEmpty()) << c.label << ": the lost star is reported";
        }
    }
    // stop() returning false is reported as blocking on the pipe.
    EXPECT_TRUE (watchdog.stop()) << c.label << ": blocked on the pipe";

    // Afterwards the link and the pipe are still what they were, not replaced by ordinary files.
    if (c.throughLink)
    {
        EXPECT_TRUE (atName.isSymbolicLink()) << c.label;
        EXPECT_TRUE (FifoWatchdog::isFifo (outside)) << c.label;
    }
    else
    {
        EXPECT_TRUE (FifoWatchdog::isFifo (atName)) << c.label;
    }
}

// Test names keep only lowercase letters of the label, e.g. "name cache, link" gives
// "namecachelink".
INSTANTIATE_TEST_SUITE_P (Hostile, FixedNameBrowserFiles, ::testing::ValuesIn (browserFileCases),
                          [] (const auto& testCase) { return juce::String (testCase.param.label).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });
