// The factory install: never through a link nor outside the root, and atomic when instances in
// many threads and processes start at once.
#include <gtest/gtest.h>

#include "common/TempHome.h"
#include "plugin/FactoryPresets.h"
#include "plugin/HostPresets.h"
#include "plugin/VellomarAudioProcessor.h"

#include "VellomarResources.h"

#include <cstdlib>
#include <thread>

namespace factoryInstallTest
{
// Collects every file and folder below the folder as paths relative to it, without following
// links, so a planted link shows up as an entry and is not entered. The case-insensitive sort
// makes two listings equal exactly when the same entries exist, whatever order the directory
// yields them in.
juce::StringArray listing (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

// The parent folder is made first because the link cannot be created inside a folder that does not
// exist. The true argument lets it replace whatever is already at that path. A failed ASSERT_TRUE
// here returns only from this helper: the failure is recorded, but the calling case goes on.
void link (const juce::File& target, const juce::File& at)
{
    at.getParentDirectory().createDirectory();
    ASSERT_TRUE (target.createSymbolicLink (at, true)) << at.getFullPathName();
}

// Every preset file of the archive, by its path, with its bytes.
std::map<juce::String, juce::MemoryBlock> archivedPresets()
{
    std::map<juce::String, juce::MemoryBlock> files;
    // The stream reads the embedded archive bytes in place; false asks for no internal copy.
    juce::MemoryInputStream stream (VellomarResources::presetsZip, VellomarResources::presetsZipSize, false);
    juce::ZipFile zip (stream);
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto name = zip.getEntry (i)->filename;
        // Folder entries, other file types and the __MACOSX copies an archive can carry are
        // skipped, so the map holds only the preset files an install should produce.
        if (! name.endsWith (".qvpreset") || name.contains ("__MACOSX"))
            continue;
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        juce::MemoryBlock data;
        in->readIntoMemoryBlock (data);
        // Keyed by the path inside the archive, so root.getChildFile (name) in damagedPresets
        // finds where that file should have been installed.
        files[name] = data;
    }
    return files;
}

// How many installed presets differ from the archive (doubled, cut short, missing).
int damagedPresets (const juce::File& root)
{
    int damaged = 0;
    for (const auto& [name, data] : archivedPresets())
    {
        juce::MemoryBlock onDisk;
        // A file that cannot be loaded, for example a missing one, counts. So does one whose bytes
        // differ, for example cut short or written twice by overlapping installers. Each archive
        // entry adds at most one to the count.
        if (! root.getChildFile (name).loadFileAsData (onDisk) || onDisk != data)
            ++damaged;
    }
    return damaged;
}

// label names the case in failure messages. plant prepares the root and the outside folder before
// any processor runs.
struct LinkCase
{
    const char* label;
    std::function<void (const juce::File& root, const juce::File& outside)> plant;
};

// Each case plants one link inside the preset root that leads outside it. The first two links
// dangle, so writing the marker or the start-up preset through them would create a new file
// outside. The cases that link to real files give those files the text "outside", so an overwrite
// can be detected.
const LinkCase linkCases[] = {
    { "dangling link at the marker", [] (const juce::File& root, const juce::File& outside)
      { link (outside.getChildFile ("written-through-marker.qvpreset"), root.getChildFile (FactoryPresets::markerPreset)); } },
    { "dangling link at the start-up preset", [] (const juce::File& root, const juce::File& outside)
      { link (outside.getChildFile ("written-through-default.qvpreset"), root.getChildFile (FactoryPresets::startUpPreset)); } },
    { "factory folder linked outside", [] (const juce::File& root, const juce::File& outside)
      {
          ASSERT_TRUE (outside.getChildFile ("00 - Disintigration Loop.qvpreset").replaceWithText ("outside"));
          link (outside, root.getChildFile ("Factory"));
      } },
    { "user folder linked outside", [] (const juce::File& root, const juce::File& outside)
      { link (outside, root.getChildFile ("User")); } },
    { "misspelt marker linked outside", [] (const juce::File& root, const juce::File& outside)
      {
          ASSERT_TRUE (outside.getChildFile ("victim.qvpreset").replaceWithText ("outside"));
          link (outside.getChildFile ("victim.qvpreset"), root.getChildFile ("Factory/00 - Disintigration Loop.qvpreset"));
      } },
    { "debris folder linked outside", [] (const juce::File& root, const juce::File& outside)
      {
          ASSERT_TRUE (outside.getChildFile ("victim.txt").replaceWithText ("outside"));
          link (outside, root.getChildFile ("__MACOSX"));
      } },
};

TEST (FactoryInstall, neverWritesNorDeletesThroughALinkOrOutsideTheRoot)
{
    for (const auto& c : linkCases)
    {
        TempHome home;
        const auto root = home.presetRoot();
        const auto outside = home.home().getChildFile ("outside");
        ASSERT_TRUE (outside.createDirectory().wasOk());
        ASSERT_TRUE (outside.getChildFile ("sentinel.txt").replaceWithText ("keep me"));
        c.plant (root, outside);
        // The listing is taken after planting, so only changes made by the processors below can
        // make it differ.
        const auto before = listing (outside);

        // Two instances run in turn. The first meets the planted link, and the second meets
        // whatever state the first one left behind.
        for (int instance = 0; instance < 2; ++instance)
            VellomarAudioProcessor processor;

        EXPECT_EQ (listing (outside), before) << c.label;
        EXPECT_EQ (outside.getChildFile ("sentinel.txt").loadFileAsString(), "keep me") << c.label;
        // Only some cases create these files, so each is checked only when it exists.
        for (const auto* name : { "00 - Disintigration Loop.qvpreset", "victim.qvpreset", "victim.txt" })
        {
            if (outside.getChildFile (name).exists())
            {
                EXPECT_EQ (outside.getChildFile (name).loadFileAsString(), "outside") << c.label;
            }
        }
    }
}

TEST (FactoryInstall, threadsInstallingAtOnceLeaveEveryFileWhole)
{
    // Twenty rounds, each in a fresh home, make it more likely that the eight installers really
    // overlap at least once.
    for (int round = 0; round < 20; ++round)
    {
        TempHome home;
        const auto root = home.presetRoot();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back ([root] { FactoryPresets::installIfMissing (root); });
        for (auto& thread : threads)
            thread.join();

        ASSERT_EQ (damagedPresets (root), 0) << "round " << round;
        EXPECT_FALSE (root.getChildFile ("__MACOSX").exists());
    }
}

// A worker run by the test below in a process of its own: it waits for the start signal, then
// makes an instance and runs the host's preset crawl's preparation beside it.
TEST (FactoryInstallWorker, firstRun)
{
    // Only the parent test sets this variable, so a plain run of the suite skips this worker.
    const char* start = std::getenv ("VELLOMAR_FIRST_RUN_START");
    if (start == nullptr)
        GTEST_SKIP() << "run by processesInstallingAtOnceLeaveEveryFileWhole";

    const juce::File signal { juce::String (juce::CharPointer_UTF8 (start)) };
    // The worker polls every millisecond for up to 20 s. If the signal never appears, it goes on
    // anyway rather than hanging.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! signal.exists() && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // The crawl's preparation runs on a second thread while an instance is built and destroyed on
    // this one. Two install paths therefore overlap inside one process as well as across
    // processes.
    std::thread crawl ([] { HostPresets::preparedPresetRoot(); });
    { VellomarAudioProcessor processor; }
    crawl.join();
}

TEST (FactoryInstall, processesInstallingAtOnceLeaveEveryFileWhole)
{
    // The test binary relaunches itself as the worker processes.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    constexpr int rounds = 4, processes = 12;

    for (int round = 0; round < rounds; ++round)
    {
        TempHome home;
        const auto signal = home.home().getChildFile ("start");
        // The variable is set before the children start, so each child inherits it. The last
        // argument, 1, overwrites any value left from an earlier round.
        setenv ("VELLOMAR_FIRST_RUN_START", signal.getFullPathName().toRawUTF8(), 1);

        std::vector<std::unique_ptr<juce::ChildProcess>> children;
        for (int p = 0; p < processes; ++p)
        {
            children.push_back (std::make_unique<juce::ChildProcess>());
            // The filter makes each child run only the worker test.
            ASSERT_TRUE (children.back()->start (juce::StringArray { self.getFullPathName(), "--gtest_filter=FactoryInstallWorker.firstRun" }, 0));
        }
        // Every worker is up and waiting before the signal, so they all start at once.
        juce::Thread::sleep (1500);
        // Creating the signal file releases all the waiting workers together.
        ASSERT_TRUE (signal.create().wasOk());

        for (auto& child : children)
        {
            // Each child gets up to 60 s. An exit code of 0 means the worker's own test run
            // passed.
            EXPECT_TRUE (child->waitForProcessToFinish (60000));
            EXPECT_EQ (child->getExitCode(), 0u);
        }
        // Unset so that the worker test skips again if it is later run from this process.
        unsetenv ("VELLOMAR_FIRST_RUN_START");

        ASSERT_EQ (damagedPresets (home.presetRoot()), 0) << "round " << round;
    }
}

} // namespace factoryInstallTest
