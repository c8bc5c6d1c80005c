// Pipes and links at the names the processor and the host's preset crawl open by themselves.
#include <gtest/gtest.h>

#include "common/FifoWatchdog.h"
#include "common/ProcessorInsides.h"
#include "common/TempHome.h"
#include "plugin/Favourites.h"
#include "plugin/HostPresets.h"
#include "plugin/VellomarAudioProcessor.h"

namespace fixedNameFilesTest
{
enum class Work
{
    makeInstance,  // a new processor, as a host's instantiation makes it
    hostCrawl      // the host's preset crawl describing one factory preset
};

struct FixedNameCase
{
    const char* label;
    const char* name;  // below the Vellomar folder (the preset root's parent)
    bool throughLink;  // a link at the name to a pipe outside the data folder
    Work work;
};

const FixedNameCase fixedNameCases[] = {
    { "start-up preset",           "Presets/User/Default.qvpreset", false, Work::makeInstance },
    { "start-up preset, link",     "Presets/User/Default.qvpreset", true,  Work::makeInstance },
    { "settings file",             "Vellomar_globals.txt",          false, Work::makeInstance },
    { "settings file, link",       "Vellomar_globals.txt",          true,  Work::makeInstance },
    { "favourites, crawl",         "Presets/favorites.xml",         false, Work::hostCrawl },
    { "favourites, crawl, link",   "Presets/favorites.xml",         true,  Work::hostCrawl },
};

struct FixedNameFiles : ::testing::TestWithParam<FixedNameCase>
{
    TempHome home;
};

TEST_P (FixedNameFiles, aPipeOrALinkIsNeverOpenedAndStaysWhereItIs)
{
    const auto& c = GetParam();
    const auto vellomarFolder = home.presetRoot().getParentDirectory();
    const auto atName = vellomarFolder.getChildFile (c.name);

    // The factory presets are in place first, so the crawl has files to describe.
    if (c.work == Work::hostCrawl)
        HostPresets::preparedPresetRoot();

    FifoWatchdog watchdog;
    const auto outside = home.home().getChildFile ("outside/pipe");
    if (c.throughLink)
    {
        ASSERT_TRUE (watchdog.plant (outside));
        atName.getParentDirectory().createDirectory();
        atName.deleteFile();
        ASSERT_TRUE (outside.createSymbolicLink (atName, true));
    }
    else
    {
        ASSERT_TRUE (watchdog.plant (atName));
    }

    watchdog.start();
    if (c.work == Work::makeInstance)
    {
        VellomarAudioProcessor processor;
        processor.saveGlobals();
        if (juce::String (c.name) == "Vellomar_globals.txt")
            EXPECT_TRUE (ProcessorInsides (processor).settingsFileProblem().isNotEmpty()) << c.label;
        else
            EXPECT_EQ (processor.getCurrentPresetName(), "- Init -") << c.label;
    }
    else
    {
        const auto root = home.presetRoot();
        HostPresets::Description description;
        juce::String error;
        EXPECT_EQ (HostPresets::describe (root, root.getChildFile ("Factory/01 - Tape Veil.qvpreset"), description, error),
                   HostPresets::Outcome::preset) << c.label;
        EXPECT_FALSE (description.favourite);
        EXPECT_TRUE (Favourites::read (root).isEmpty());
    }
    EXPECT_TRUE (watchdog.stop()) << c.label << ": blocked on the pipe";

    // Left alone: the pipe, or the link and the pipe it names.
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

INSTANTIATE_TEST_SUITE_P (Hostile, FixedNameFiles, ::testing::ValuesIn (fixedNameCases),
                          [] (const auto& testCase) { return juce::String (testCase.param.label).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });

} // namespace fixedNameFilesTest
