// The browser's long jobs: imports and exports run on a worker while the browser shows their
// progress and refuses other file work; a folder's deletion runs inside the delete window.
#include "common/PictureFile.h"
#include "presets/BrowserFixture.h"
#include "presets/JobSteps.h"
#include "presets/ResidentMemoryWatch.h"
#include "presets/ZipWriter.h"

#include "presets/LibraryFiles.h"
#include "presets/PresetArchive.h"
#include "presets/qv_PresetManagerDeleteWindow.h"

#include <malloc.h>

namespace
{
// Fixture library: Lead sits directly in User and Kick one level down in User/Drums, so Drums is a
// folder that can be chosen and deleted while Lead must survive outside it.
struct PresetJobsTest : BrowserFixture
{
    PresetJobsTest()
    {
        folder.preset ("User/Lead.qvpreset", "Lead");
        folder.preset ("User/Drums/Kick.qvpreset", "Kick");
        openBrowser (true, true);
    }

    // A job that reports a fraction and then waits until the test lets it end.
    void startHeldJob (float fraction)
    {
        // The job reports its fraction at once, then waits on released in 5 ms slices and polls
        // shouldStop between them, so either signalling released or a stop request ends it
        // promptly with an ok result.
        browser->startJob ("Importing", [this, fraction] (PresetJob::Context& context)
                           {
                               context.setProgress (fraction);
                               while (! released.wait (5))
                                   if (context.shouldStop())
                                       break;
                               return juce::Result::ok();
                           }, {});
        // Polls for up to five seconds until the worker has reported its fraction, so callers see
        // the job's progress rather than the moment before it started; a timeout is not treated as
        // a failure here.
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (browser->getJob()->getProgress() < fraction && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (1);
    }

    // The delete window over User/Drums as the library is now, its deletion started.
    qv_PresetManagerDeleteWindow* startDeletingDrums()
    {
        // Rescanning first puts files added after the fixture opened (such as the Kit presets)
        // into the lists, and resized lays out the rows that choose and click act on.
        browser->rescanPresets();
        EXPECT_TRUE (JobSteps::finishRescans (*browser));
        browser->resized();
        choose (0, "User");
        choose (1, "Drums");
        // Action 4 is the delete action (the escape tests name it deleteAction). A null return
        // covers three cases: no window, confirm refused, or confirm returned without a running
        // deletion.
        click (4);
        auto* window = dynamic_cast<qv_PresetManagerDeleteWindow*> (browser->deleteWindow.get());
        if (window == nullptr || ! window->confirm() || ! window->isDeleting())
            return nullptr;
        return window;
    }

    // Signalled only by the test that wants a held job to end normally; the destruction test
    // leaves it unsignalled and relies on shouldStop.
    juce::WaitableEvent released;
};
} // namespace

TEST_F (PresetJobsTest, anArchiveImportRunsAsAJobAndTheBrowserWaitsForIt)
{
    // 200 entries, each a minimal preset, so the import has enough work to still be running when
    // the next lines run.
    ZipWriter bank;
    for (int i = 0; i < 200; ++i)
        bank.add ("Preset " + juce::String (i) + ".qvpreset", "<?xml version=\"1.0\"?>\r\n<VellomarSettings PresetName=\"P\"/>\r\n");
    // Written beside the library root rather than inside it, so the archive itself never shows up
    // in a scan.
    const auto archive = folder.root.getSiblingFile (folder.root.getFileName() + "-Bank.zip");
    ASSERT_TRUE (bank.write (archive));

    choose (0, "User");
    // An ok result here only means the job was accepted.
    ASSERT_TRUE (browser->importFile (archive).wasOk());
    // The call has only started the work.
    ASSERT_NE (browser->getJob(), nullptr);
    EXPECT_TRUE (browser->isBusy());

    // While it runs the library's files stay as they are: no delete window, no move.
    click (4);
    // While busy the delete action opens nothing, so deleteWindow stays null.
    EXPECT_EQ (browser->deleteWindow, nullptr);
    // The move request is refused while busy; the check below proves Lead was not moved into
    // Drums.
    browser->moveBrowserItem (folder.root.getChildFile ("User/Lead.qvpreset").getFullPathName(),
                              folder.root.getChildFile ("User/Drums").getFullPathName());
    EXPECT_TRUE (folder.root.getChildFile ("User/Lead.qvpreset").existsAsFile());

    ASSERT_TRUE (JobSteps::finish (browser->getJob()));
    EXPECT_EQ (browser->getJob(), nullptr);
    EXPECT_FALSE (browser->isBusy());
    EXPECT_TRUE (browser->lastJobResult.wasOk()) << browser->lastJobResult.getErrorMessage();
    // The import places the bank in a folder under User named after the archive without its
    // extension.
    const auto bankFolder = folder.root.getChildFile ("User/" + archive.getFileNameWithoutExtension());
    EXPECT_EQ (bankFolder.getNumberOfChildFiles (juce::File::findFiles), 200);
    // The browser shows what arrived.
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    // At least 200 imported presets plus Lead and Kick.
    EXPECT_GE (browser->flatPresetList.size(), 202);
    archive.deleteFile();
}

TEST_F (PresetJobsTest, destroyingTheBrowserStopsItsJob)
{
    startHeldJob (0.3f);
    const auto started = juce::Time::getMillisecondCounter();
    // Destroying the browser while the job waits must return within a second, which needs the job
    // to see shouldStop; its 5 ms wait slices keep that delay short.
    browser.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);
}

TEST_F (PresetJobsTest, aFolderIsDeletedAsAJobInsideTheWindow)
{
    // 300 files inside Drums/Kit give the deletion job real work.
    for (int i = 0; i < 300; ++i)
        folder.preset ("User/Drums/Kit/" + juce::String (i) + ".qvpreset", "K");
    auto* window = startDeletingDrums();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (browser->isBusy());
    // Button 0 is hidden while the deletion runs.
    EXPECT_FALSE (window->getButton (0).isVisible());

    // The deletion is followed by a rescan, which must also finish before the list is checked.
    ASSERT_TRUE (JobSteps::finish (window->getDeletion()));
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_FALSE (window->isDeleting());
    EXPECT_FALSE (folder.root.getChildFile ("User/Drums").exists());
    EXPECT_TRUE (folder.root.getChildFile ("User/Lead.qvpreset").existsAsFile());
    EXPECT_EQ (window->getParentComponent(), nullptr);
    // -1: Kick no longer appears anywhere in the flattened list.
    EXPECT_EQ (browser->flatPresetList.indexOf (folder.root.getChildFile ("User/Drums/Kick.qvpreset").getFullPathName()), -1);
}

TEST_F (PresetJobsTest, whatAJobRefusesOnItsWorkerReachesTheActionStrip)
{
    const auto desk = folder.root.getSiblingFile (folder.root.getFileName() + "-desk");
    desk.createDirectory();
    // Removes the desk directory on every exit, including a failed ASSERT part way through.
    const juce::ScopeGuard cleanUp { [&desk] { desk.deleteRecursively (false); } };
    ZipWriter linked;
    linked.add ("Fine.qvpreset", "<?xml version=\"1.0\"?>\r\n<VellomarSettings PresetName=\"F\"/>\r\n");
    linked.addLink ("Out", "/tmp");
    ASSERT_TRUE (linked.write (desk.getChildFile ("Linked.zip")));
    // A folder already stands where the export's archive would go.
    desk.getChildFile ("Drums.zip").createDirectory();

    // Each start returns ok because it only queues the job; the refusal arrives later from the
    // worker, leaving statusMessage empty until then.
    const struct { const char* label; const char* folder; std::function<juce::Result()> start; const char* says; } cases[] = {
        { "an archive holding a link", "User", [&] { return browser->importFile (desk.getChildFile ("Linked.zip")); }, "link" },
        { "an export onto a folder", "Drums", [&] { return browser->exportTo (desk); }, "moved into place" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        choose (0, "User");
        // The export case selects Drums, so its archive would be desk/Drums.zip, where a directory
        // already stands.
        if (juce::String (c.folder) != "User")
            choose (1, c.folder);
        const auto started = c.start();
        ASSERT_TRUE (started.wasOk()) << started.getErrorMessage();
        ASSERT_NE (browser->getJob(), nullptr);
        EXPECT_EQ (browser->statusMessage, "");

        ASSERT_TRUE (JobSteps::finish (browser->getJob()));
        ASSERT_TRUE (JobSteps::finishRescans (*browser));
        EXPECT_FALSE (browser->isBusy());
        EXPECT_TRUE (browser->lastJobResult.getErrorMessage().contains (c.says)) << browser->lastJobResult.getErrorMessage();
        EXPECT_EQ (browser->statusMessage, browser->lastJobResult.getErrorMessage());
    }
    EXPECT_FALSE (folder.root.getChildFile ("User/Linked").exists());
    // The failed export left the existing directory in place.
    EXPECT_TRUE (desk.getChildFile ("Drums.zip").isDirectory());
}

TEST_F (PresetJobsTest, aFullArchiveIsRefusedBeforeAnyEntryIsRead)
{
    // The most the plain zip form can count, each entry a preset that would parse.
    const auto archive = folder.root.getSiblingFile (folder.root.getFileName() + "-Full.zip");
    const juce::ScopeGuard cleanUp { [&archive] { archive.deleteFile(); } };
    {
        ZipWriter writer;
        // 65535 entries; i / 300 groups them into folders of 300, e.g. entry 65534 lands in Bank
        // 218.
        writer.entries.reserve (65535);
        for (int i = 0; i < 65535; ++i)
            writer.add ("Bank " + juce::String (i / 300) + "/A preset named after its place " + juce::String (i) + ".qvpreset",
                        "<?xml version=\"1.0\"?>\r\n<VellomarSettings/>\r\n");
        ASSERT_TRUE (writer.write (archive));
    }
    // The writer's memory goes back to the system, so the reader could not reuse it unseen.
    malloc_trim (0);
    // Recursive count of everything under the root, compared after the browser's attempt.
    const auto before = folder.root.findChildFiles (juce::File::findFilesAndDirectories, true).size();

    // The work never reaches the entries (JUCE's reader would hold all 65,535 in memory).
    struct Watch : PresetJob::Context
    {
        void setProgress (double) override { ++reports; }
        // The comma expression counts the call and still answers false, never asking to stop;
        // asked is mutable because shouldStop is const.
        bool shouldStop() const override { return ++asked, false; }
        int reports = 0;
        mutable int asked = 0;
    } watch;
    {
        ResidentMemoryWatch memory;
        const auto refused = PresetArchive::unpack (archive, folder.root, folder.root.getChildFile ("User/Full"), {}, &watch);
        EXPECT_TRUE (refused.getErrorMessage().contains ("too many entries")) << refused.getErrorMessage();
        if (ResidentMemoryWatch::meaningful)
        {
            // Peak resident growth must stay under 4 MiB, checked only where the watch can measure
            // it.
            EXPECT_LT (memory.peakGrowth(), 4 * 1024 * 1024);
        }
    }
    // No stop check and no progress report means the refusal came before the entry loop began.
    EXPECT_EQ (watch.asked, 0);
    EXPECT_EQ (watch.reports, 0);

    // Through the browser: its job says so in the action strip, and nothing arrives.
    choose (0, "User");
    // ofBrowser runs the started job to its end and returns the job's result.
    const auto outcome = JobSteps::ofBrowser (*browser, browser->importFile (archive));
    EXPECT_TRUE (outcome.getErrorMessage().contains ("too many entries")) << outcome.getErrorMessage();
    EXPECT_EQ (browser->statusMessage, outcome.getErrorMessage());
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_EQ (folder.root.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before);
}

TEST_F (PresetJobsTest, aFolderDeletionThatFailsOnItsWorkerKeepsTheWindowForAnotherTry)
{
    // Nested deeper than a deletion descends: it ends having removed only part.
    auto deepest = folder.root.getChildFile ("User/Drums/Deep");
    // The loop appends maximumDepth + 1 levels of "d" under Drums/Deep, one more than a deletion
    // descends; createDirectory makes every level.
    for (int level = 0; level <= LibraryFiles::maximumDepth; ++level)
        deepest = deepest.getChildFile ("d");
    ASSERT_TRUE (deepest.createDirectory());
    auto* window = startDeletingDrums();
    ASSERT_NE (window, nullptr);

    ASSERT_TRUE (JobSteps::finish (window->getDeletion()));
    EXPECT_FALSE (window->isDeleting());
    EXPECT_FALSE (browser->isBusy());
    // After the failed deletion the window stays on the browser with both buttons shown, ready for
    // another try.
    EXPECT_EQ (window->getParentComponent(), browser.get());
    EXPECT_TRUE (window->getButton (0).isVisible());
    EXPECT_TRUE (window->getButton (1).isVisible());
    EXPECT_TRUE (folder.root.getChildFile ("User/Drums/Deep").isDirectory());
    // No rescan is started after a failed deletion.
    EXPECT_EQ (browser->getRescan(), nullptr);
}

TEST_F (PresetJobsTest, pictures)
{
    // The job is held at 0.42 so the snapshot shows its progress partway.
    startHeldJob (0.42f);
    savePicture (browser->createComponentSnapshot (browser->getLocalBounds()), "job-importing.png");
    // Releasing lets the job return ok, and finish waits for it before the folder setup below.
    released.signal();
    ASSERT_TRUE (JobSteps::finish (browser->getJob()));

    // The delete window while its folder goes (its bar stands where the buttons were).
    for (int i = 0; i < 50; ++i)
        folder.preset ("User/Drums/Kit/" + juce::String (i) + ".qvpreset", "K");
    choose (0, "User");
    choose (1, "Drums");
    click (4);
    auto* window = dynamic_cast<qv_PresetManagerDeleteWindow*> (browser->deleteWindow.get());
    ASSERT_NE (window, nullptr);
    // confirm starts the deletion, so the snapshot shows the window's progress bar instead of its
    // buttons.
    ASSERT_TRUE (window->confirm());
    savePicture (browser->createComponentSnapshot (browser->getLocalBounds()), "job-deleting.png");
    ASSERT_TRUE (JobSteps::finish (window->getDeletion()));
}
