// The save, delete and download windows opened from the browser's actions, with their effects
// on the library, the processor's program list and the host.
#include "presets/BrowserFixture.h"
#include "presets/JobSteps.h"
#include "presets/TestHttpServer.h"

#include "presets/RetiredWorkers.h"
#include "presets/qv_PresetManager.h"
#include "presets/qv_PresetManagerColumn.h"
#include "presets/qv_PresetManagerDeleteWindow.h"
#include "presets/qv_PresetManagerDownloadPanel.h"
#include "presets/qv_PresetManagerSaveWindow.h"

#include <cstdlib>

namespace
{
enum
{
    deleteAction = 4,
    saveAction = 5,
    downloadAction = 6
};

struct PresetWindowsBrowserTest : BrowserFixture
{
    PresetWindowsBrowserTest()
    {
        if (const char* proxy = std::getenv ("http_proxy"))
            savedProxy = proxy;
        unsetenv ("http_proxy"); // JUCE's HTTP would send local requests there

        folder.preset ("Factory/00 - Zero.qvpreset", "00 - Zero");
        folder.preset ("User/Drums/Kick.qvpreset", "Kick");
        folder.preset ("User/Drums/Snare.qvpreset", "Snare");
        folder.preset ("User/Lead.qvpreset", "Lead");
        openBrowser (true, true);
        // The download folder sits beside the library, named after the library root plus
        // "-downloads", so each temporary library gets its own folder. The destructor and the
        // mid-transfer test rebuild this path themselves because browser may already be null when
        // they run.
        browser->downloadFolder = folder.root.getSiblingFile (folder.root.getFileName() + "-downloads");
        browser->downloadFolder.createDirectory();
    }

    ~PresetWindowsBrowserTest() override
    {
        // The browser is reset before its download folder is deleted, so the folder is removed
        // only once the browser is gone. The cleanup must rebuild the path because
        // browser->downloadFolder can no longer be read.
        browser.reset();
        browser_downloadsCleanUp();
        // http_proxy is restored only when a non-empty value was saved in the constructor. An
        // unset or empty variable stays unset.
        if (savedProxy.isNotEmpty())
            setenv ("http_proxy", savedProxy.toRawUTF8(), 1);
    }

    void browser_downloadsCleanUp() { folder.root.getSiblingFile (folder.root.getFileName() + "-downloads").deleteRecursively(); }


    // The browser holds these windows through base pointers, and each accessor casts to the
    // concrete type. The result is null when the window is absent, since dynamic_cast of a null
    // pointer is null.
    qv_PresetManagerSaveWindow* saveWindow() const { return dynamic_cast<qv_PresetManagerSaveWindow*> (browser->saveWindow.get()); }
    qv_PresetManagerDeleteWindow* deleteWindow() const { return dynamic_cast<qv_PresetManagerDeleteWindow*> (browser->deleteWindow.get()); }
    qv_PresetManagerDownloadPanel* downloadPanel() const { return dynamic_cast<qv_PresetManagerDownloadPanel*> (browser->downloadPanel.get()); }

    // A preset counts as listed only when both the browser's flat list and the processor's program
    // files hold its full path. This lets a test catch either list falling out of step after a
    // save, delete or download.
    bool listed (const juce::String& relative)
    {
        return browser->flatPresetList.contains (folder.root.getChildFile (relative).getFullPathName())
               && processor.programFiles().contains (folder.root.getChildFile (relative).getFullPathName());
    }

    // Steps the download as the panel's timer would, for at most a few seconds.
    void runDownload()
    {
        // The deadline is 10000 ms on the millisecond counter. The loop ends either when the panel
        // stops or when the deadline passes, and in the second case the assertion below fails the
        // test.
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (downloadPanel()->isRunning() && juce::Time::getMillisecondCounter() < end)
        {
            // poll() does on this thread what the panel's timer would do, so no message loop has
            // to run. The 2 ms sleep gives the transfer time to progress between polls.
            downloadPanel()->poll();
            juce::Thread::sleep (2);
        }
        ASSERT_FALSE (downloadPanel()->isRunning());
    }

    // This builds an in-memory zip holding "Factory/01 - One" and "Factory/02 - Two". padding
    // repeats "x" inside a Note attribute, so padding 40000 makes each entry a little over 40000
    // bytes. That lets a server stall leave the transfer part-way through.
    static juce::MemoryBlock factoryArchive (int padding = 0)
    {
        juce::ZipFile::Builder builder;
        for (const auto* name : { "01 - One", "02 - Two" })
        {
            const auto text = juce::String ("<VellomarSettings PresetName=\"") + name + "\" Note=\"" + juce::String::repeatedString ("x", padding) + "\"/>";
            // Compression level 0 stores the entry as it is, so the padding really enlarges the
            // archive. The stream copies the text (keepInternalCopy is true), so it outlives the
            // loop's temporary string, and the builder takes ownership of it.
            builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0,
                              juce::String ("Factory/") + name + ".qvpreset", juce::Time::getCurrentTime());
        }
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    juce::String savedProxy;
};
} // namespace

TEST_F (PresetWindowsBrowserTest, saveWritesIntoTheChosenFolderAndShowsTheNewPreset)
{
    // The current preset name seeds the name field. Choosing User and then Drums makes User/Drums
    // the save target.
    processor.setCurrentPresetName ("Lead");
    choose (0, "User");
    choose (1, "Drums");
    click (saveAction);
    ASSERT_NE (saveWindow(), nullptr);
    EXPECT_EQ (saveWindow()->getParentComponent(), browser.get());
    EXPECT_EQ (saveWindow()->getBounds(), browser->getLocalBounds());
    EXPECT_EQ (saveWindow()->getTargetFolder(), folder.root.getChildFile ("User/Drums"));
    EXPECT_EQ (saveWindow()->getNameEditor().getText(), "Lead");

    // The count is read before the save, so the later check shows that the save notified the host
    // at least once, whatever the exact number.
    const int before = notifications.count;
    saveWindow()->getNameEditor().setText ("Loops/Tape Loop");
    saveWindow()->textEditorReturnKeyPressed (saveWindow()->getNameEditor());
    // The lists are checked only after finishRescans has run the browser's pending rescans to the
    // end.
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_TRUE (folder.root.getChildFile ("User/Drums/Loops/Tape Loop.qvpreset").existsAsFile());
    EXPECT_TRUE (listed ("User/Drums/Loops/Tape Loop.qvpreset"));
    EXPECT_EQ (processor.getCurrentPresetName(), "Tape Loop");
    // currentProgram must index the new file in flatPresetList, which shows that the program index
    // and the rebuilt list agree.
    EXPECT_EQ (browser->flatPresetList[processor.currentProgram], folder.root.getChildFile ("User/Drums/Loops/Tape Loop.qvpreset").getFullPathName());
    EXPECT_GT (notifications.count, before);
    EXPECT_EQ (saveWindow()->getParentComponent(), nullptr);
    // The new preset is shown chosen, its folders open.
    ASSERT_EQ (browser->getNumColumns(), 4);
    // Columns 0 to 2 have User, Drums and Loops chosen, so column 3 holds the new preset's row.
    auto* column = browser->getColumn (3);
    EXPECT_EQ (column->getRowNode (column->listBox->getSelectedRow()).getProperty ("name").toString(), "Tape Loop");
}

TEST_F (PresetWindowsBrowserTest, aRefusedNameKeepsThePresetNameAndTheWindow)
{
    // This name points two levels above the library, so the helper below checks the root, its
    // parent and its grandparent, for the name with and without the extension.
    processor.setCurrentPresetName ("../../escape");
    click (saveAction);
    ASSERT_NE (saveWindow(), nullptr);
    // Counting the temporary folder's entries would race with other tests running alongside:
    // look for the escaped file where the name points instead.
    const auto escaped = [this]
    {
        for (const auto& place : { folder.root, folder.root.getParentDirectory(), folder.root.getParentDirectory().getParentDirectory() })
            for (const auto& name : { "escape", "escape.qvpreset" })
                if (place.getChildFile (name).exists())
                    return true;
        return false;
    };
    ASSERT_FALSE (escaped());
    // Return commits the seeded name unchanged. It is refused, so the processor keeps its name and
    // the window stays on the browser.
    saveWindow()->textEditorReturnKeyPressed (saveWindow()->getNameEditor());
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_EQ (processor.getCurrentPresetName(), "../../escape");
    EXPECT_EQ (saveWindow()->getParentComponent(), browser.get());
    EXPECT_FALSE (escaped());

    // Cancel hides the whole browser at once.
    saveWindow()->buttonClicked (&saveWindow()->getButton ("CANCEL"));
    EXPECT_FALSE (browser->isVisible());
    EXPECT_EQ (saveWindow()->getParentComponent(), nullptr);
}

TEST_F (PresetWindowsBrowserTest, deleteRemovesThePresetAndKeepsTheFolderOpen)
{
    choose (0, "User");
    choose (1, "Drums");
    choose (2, "Kick");
    click (deleteAction);
    ASSERT_NE (deleteWindow(), nullptr);
    // With Kick chosen, the question names a preset by its path in the library, without the
    // extension.
    EXPECT_EQ (deleteWindow()->getQuestion(), "Delete the preset 'User/Drums/Kick'?");

    const int before = notifications.count;
    // Button 0 confirms the deletion; in the delete window tests, button 1 only closes.
    deleteWindow()->buttonClicked (&deleteWindow()->getButton (0));
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_FALSE (folder.root.getChildFile ("User/Drums/Kick.qvpreset").exists());
    EXPECT_FALSE (listed ("User/Drums/Kick.qvpreset"));
    EXPECT_TRUE (listed ("User/Drums/Snare.qvpreset"));
    EXPECT_GT (notifications.count, before);
    EXPECT_EQ (deleteWindow()->getParentComponent(), nullptr);
    // After Kick is gone the browser keeps three columns, with Drums still chosen in column 1, so
    // the folder stays open.
    ASSERT_EQ (browser->getNumColumns(), 3);
    auto* column = browser->getColumn (1);
    EXPECT_EQ (column->getRowNode (column->listBox->getSelectedRow()).getProperty ("name").toString(), "Drums");
}

TEST_F (PresetWindowsBrowserTest, aFailedDeletionKeepsTheWindowAndTheFolder)
{
    int calls = 0;
    // The deletion is replaced by one that counts its calls and reports failure, so nothing on
    // disk changes.
    browser->deleteOperation = [&calls] (const juce::File&) { ++calls; return false; };
    choose (0, "User");
    choose (1, "Drums");
    click (deleteAction);
    ASSERT_NE (deleteWindow(), nullptr);
    // With only a folder chosen, the question offers to delete that folder and everything in it.
    EXPECT_EQ (deleteWindow()->getQuestion(), "Delete the folder 'User/Drums' and all its contents?");
    EXPECT_FALSE (deleteWindow()->confirm());
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (deleteWindow()->getParentComponent(), browser.get());
    EXPECT_TRUE (listed ("User/Drums/Kick.qvpreset"));
}

TEST_F (PresetWindowsBrowserTest, aDownloadFillsBothListsAndHidesTheAction)
{
    TestHttpServer::Response response;
    // A server stall after 1000 bytes of a body of about 80 KB holds the transfer running while
    // the panel is checked.
    response.body = factoryArchive (40000);
    response.stallAfter = 1000;
    // Two responses are queued, but only one may be served: that proves the second click started
    // no transfer.
    TestHttpServer server ({ response, response });
    processor.factoryContentMissing = true;
    processor.factoryContentUrl = server.url();
    // resized() is called again after factoryContentMissing is set, so the layout accounts for the
    // download action.
    browser->resized();

    click (downloadAction);
    auto* panel = downloadPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getParentComponent(), browser.get());
    const int r = juce::roundToInt (browser->unit);
    // r is the unit rounded to whole pixels. With r = 10, for example, the panel would be at (300,
    // 150) and measure 400 by 150.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (30 * r, 15 * r, 40 * r, 15 * r));
    click (downloadAction); // ignored while it runs
    EXPECT_EQ (downloadPanel(), panel);
    // release() is called only after the ignored click has been checked, so the transfer is still
    // running when the second click arrives.
    server.release();

    runDownload();
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_EQ (server.requestsServed(), 1);
    EXPECT_FALSE (processor.factoryContentMissing);
    EXPECT_TRUE (listed ("Factory/01 - One.qvpreset"));
    EXPECT_TRUE (listed ("Factory/02 - Two.qvpreset"));
    // The archive holds only Factory entries, and unpacking it leaves the User folder in place.
    EXPECT_TRUE (folder.root.getChildFile ("User").isDirectory());
    EXPECT_EQ (panel->getParentComponent(), nullptr);
    EXPECT_TRUE (browser->findChildWithID (juce::String (downloadAction))->getBounds().isEmpty());
    // The download folder ends empty, so the fetched archive is not left behind.
    EXPECT_EQ (browser->downloadFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (PresetWindowsBrowserTest, aFailedDownloadKeepsTheActionForAnotherTry)
{
    processor.factoryContentMissing = true;
    // Nothing answers on a closed port, so this attempt fails. The test then checks that the
    // download action still works for a second try.
    processor.factoryContentUrl = juce::URL ("http://127.0.0.1:" + juce::String (TestHttpServer::closedPort()) + "/fact.zip");
    click (downloadAction);
    runDownload();
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_TRUE (processor.factoryContentMissing);
    EXPECT_EQ (downloadPanel()->getStatus(), "Download failed");
    EXPECT_FALSE (listed ("Factory/01 - One.qvpreset"));

    TestHttpServer server ({ TestHttpServer::Response { 200, factoryArchive() } });
    processor.factoryContentUrl = server.url();
    click (downloadAction);
    runDownload();
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_FALSE (processor.factoryContentMissing);
    EXPECT_TRUE (listed ("Factory/01 - One.qvpreset"));
}

TEST_F (PresetWindowsBrowserTest, closingTheEditorMidTransferIsClean)
{
    TestHttpServer::Response response;
    response.body = factoryArchive (100000);
    // Each entry holds about 100 KB, and the stall after 50000 bytes keeps the transfer running
    // when the browser is destroyed.
    response.stallAfter = 50000;
    TestHttpServer server ({ response });
    processor.factoryContentMissing = true;
    processor.factoryContentUrl = server.url();
    click (downloadAction);

    const auto end = juce::Time::getMillisecondCounter() + 5000;
    // The wait lasts until some bytes have arrived (progress above zero), for at most 5 s, so the
    // reset happens mid-transfer rather than before it starts.
    while (downloadPanel()->getProgress() <= 0.0f && juce::Time::getMillisecondCounter() < end)
    {
        downloadPanel()->poll();
        juce::Thread::sleep (2);
    }
    EXPECT_GT (downloadPanel()->getProgress(), 0.0f);
    ASSERT_TRUE (downloadPanel()->isRunning());

    browser.reset();
    // The transfer's worker ends off the message thread, and removes its archive as it goes.
    ASSERT_TRUE (RetiredWorkers::waitUntilIdle (5000));
    EXPECT_TRUE (processor.factoryContentMissing);
    // The path is rebuilt here because browser is already null.
    EXPECT_EQ (folder.root.getSiblingFile (folder.root.getFileName() + "-downloads").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // A cut-off transfer installs nothing and leaves factoryContentMissing set.
    EXPECT_FALSE (folder.root.getChildFile ("Factory/01 - One.qvpreset").exists());
}
