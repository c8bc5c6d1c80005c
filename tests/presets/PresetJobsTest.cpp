// The browser's long jobs: imports and exports run on a worker while the browser shows their
// progress and refuses other file work; a folder's deletion runs inside the delete window.
#include "common/PictureFile.h"
#include "presets/BrowserFixture.h"
#include "presets/JobSteps.h"
#include "presets/ZipWriter.h"

#include "presets/qv_PresetManagerDeleteWindow.h"

namespace
{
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
        browser->startJob ("Importing", [this, fraction] (PresetJob::Context& context)
                           {
                               context.setProgress (fraction);
                               while (! released.wait (5))
                                   if (context.shouldStop())
                                       break;
                               return juce::Result::ok();
                           }, {});
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (browser->getJob()->getProgress() < fraction && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (1);
    }

    juce::WaitableEvent released;
};
} // namespace

TEST_F (PresetJobsTest, anArchiveImportRunsAsAJobAndTheBrowserWaitsForIt)
{
    ZipWriter bank;
    for (int i = 0; i < 200; ++i)
        bank.add ("Preset " + juce::String (i) + ".qvpreset", "<?xml version=\"1.0\"?>\r\n<VellomarSettings PresetName=\"P\"/>\r\n");
    const auto archive = folder.root.getSiblingFile (folder.root.getFileName() + "-Bank.zip");
    ASSERT_TRUE (bank.write (archive));

    choose (0, "User");
    ASSERT_TRUE (browser->importFile (archive).wasOk());
    // The call has only started the work.
    ASSERT_NE (browser->getJob(), nullptr);
    EXPECT_TRUE (browser->isBusy());

    // While it runs the library's files stay as they are: no delete window, no move.
    click (4);
    EXPECT_EQ (browser->deleteWindow, nullptr);
    browser->moveBrowserItem (folder.root.getChildFile ("User/Lead.qvpreset").getFullPathName(),
                              folder.root.getChildFile ("User/Drums").getFullPathName());
    EXPECT_TRUE (folder.root.getChildFile ("User/Lead.qvpreset").existsAsFile());

    ASSERT_TRUE (JobSteps::finish (browser->getJob()));
    EXPECT_EQ (browser->getJob(), nullptr);
    EXPECT_FALSE (browser->isBusy());
    EXPECT_TRUE (browser->lastJobResult.wasOk()) << browser->lastJobResult.getErrorMessage();
    const auto bankFolder = folder.root.getChildFile ("User/" + archive.getFileNameWithoutExtension());
    EXPECT_EQ (bankFolder.getNumberOfChildFiles (juce::File::findFiles), 200);
    // The browser shows what arrived.
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_GE (browser->flatPresetList.size(), 202);
    archive.deleteFile();
}

TEST_F (PresetJobsTest, destroyingTheBrowserStopsItsJob)
{
    startHeldJob (0.3f);
    const auto started = juce::Time::getMillisecondCounter();
    browser.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);
}

TEST_F (PresetJobsTest, aFolderIsDeletedAsAJobInsideTheWindow)
{
    for (int i = 0; i < 300; ++i)
        folder.preset ("User/Drums/Kit/" + juce::String (i) + ".qvpreset", "K");
    browser->rescanPresets();
    EXPECT_TRUE (JobSteps::finishRescans (*browser));
    browser->resized();
    choose (0, "User");
    choose (1, "Drums");
    click (4);
    auto* window = dynamic_cast<qv_PresetManagerDeleteWindow*> (browser->deleteWindow.get());
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (window->confirm());
    ASSERT_TRUE (window->isDeleting());
    EXPECT_TRUE (browser->isBusy());
    EXPECT_FALSE (window->getButton (0).isVisible());

    ASSERT_TRUE (JobSteps::finish (window->getDeletion()));
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_FALSE (window->isDeleting());
    EXPECT_FALSE (folder.root.getChildFile ("User/Drums").exists());
    EXPECT_TRUE (folder.root.getChildFile ("User/Lead.qvpreset").existsAsFile());
    EXPECT_EQ (window->getParentComponent(), nullptr);
    EXPECT_EQ (browser->flatPresetList.indexOf (folder.root.getChildFile ("User/Drums/Kick.qvpreset").getFullPathName()), -1);
}

TEST_F (PresetJobsTest, pictures)
{
    startHeldJob (0.42f);
    savePicture (browser->createComponentSnapshot (browser->getLocalBounds()), "job-importing.png");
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
    ASSERT_TRUE (window->confirm());
    savePicture (browser->createComponentSnapshot (browser->getLocalBounds()), "job-deleting.png");
    ASSERT_TRUE (JobSteps::finish (window->getDeletion()));
}
