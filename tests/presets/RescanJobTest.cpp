// The browser's rescans run on a worker: the request returns at once, the rows stay as they were
// until the scan ends, and a later request wins over an earlier one.
#include "presets/BrowserFixture.h"
#include "presets/JobSteps.h"
#include "common/PictureFile.h"
#include "presets/DesktopHost.h"

#include <atomic>

namespace juce
{
// JUCE's own step of the Linux message loop (no modal loops in this build).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
juce::StringArray rowNames (qv_PresetManager& browser, int k)
{
    juce::StringArray names;
    if (auto* column = browser.getColumn (k))
        for (int r = 0; r < column->getNumRows(); ++r)
            names.add (column->getRowNode (r).getProperty ("name").toString());
    return names;
}

struct RescanJobTest : BrowserFixture
{
    RescanJobTest()
    {
        folder.preset ("User/Lead.qvpreset", "Lead");
        openBrowser (true, true);
        choose (0, "User");
    }
};

// A browser made over two presets, Lead the current one, before its first scan has landed.
struct FirstScan : ::testing::Test
{
    FirstScan()
    {
        folder.preset ("User/Lead.qvpreset", "Lead");
        folder.preset ("User/Pad.qvpreset", "Pad");
        processor.setPresetFolder (folder.root);
        processor.setCurrentPresetName ("Lead");
    }

    TempFolder folder;
    FakeProcessor processor;
};
} // namespace

TEST_F (RescanJobTest, aRequestReturnsBeforeTheScanAndTheRowsFollowWhenItEnds)
{
    const auto added = folder.preset ("User/Pad.qvpreset", "Pad");
    int thenRuns = 0;
    browser->rescanPresets ([&thenRuns] { ++thenRuns; });

    // Nothing of the scan has reached the browser yet: the rows shown stay as they were.
    ASSERT_NE (browser->getRescan(), nullptr);
    EXPECT_EQ (browser->flatPresetList.indexOf (added.getFullPathName()), -1);
    EXPECT_EQ (rowNames (*browser, 1), juce::StringArray ({ "Lead" }));
    EXPECT_EQ (thenRuns, 0);

    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_NE (browser->flatPresetList.indexOf (added.getFullPathName()), -1);
    EXPECT_EQ (processor.programFiles(), browser->flatPresetList);
    EXPECT_EQ (thenRuns, 1);
    // The open folder is a new column over the new tree, chosen again by what follows the scan.
    browser->selectByNames ({ "User" });
    EXPECT_EQ (rowNames (*browser, 1), juce::StringArray ({ "Lead", "Pad" }));
}

TEST_F (RescanJobTest, aLaterRequestWinsAndEveryFollowUpRunsOnceInOrder)
{
    juce::StringArray order;
    browser->rescanPresets ([&order] { order.add ("first"); });
    // Written after the first request: only a scan that starts after it can find it.
    const auto late = folder.preset ("User/Late.qvpreset", "Late");
    browser->rescanPresets ([&order] { order.add ("second"); });

    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_NE (browser->flatPresetList.indexOf (late.getFullPathName()), -1);
    EXPECT_EQ (order, juce::StringArray ({ "first", "second" }));
}

TEST_F (RescanJobTest, aListScannedWhileTheProcessorLookedElsewhereIsNotHandedToIt)
{
    TempFolder other;
    const auto elsewhere = other.preset ("Elsewhere.qvpreset", "Elsewhere");
    browser->rescanPresets();
    processor.setPresetFolder (other.root);

    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_EQ (processor.programFiles(), juce::StringArray ({ elsewhere.getFullPathName() }));
    EXPECT_EQ (browser->flatPresetList.size(), 1);
}

TEST_F (RescanJobTest, aStarShowsAtOnceAndTheFavouritesRowFollowsTheScan)
{
    choose (0, "User");
    auto* column = browser->getColumn (1);
    ASSERT_NE (column, nullptr);
    const auto lead = folder.root.getChildFile ("User/Lead.qvpreset").getFullPathName();
    browser->toggleFavouriteAndRefresh (lead);
    EXPECT_TRUE (browser->isFavourite (lead));
    EXPECT_EQ (rowNames (*browser, 0).indexOf ("Favorites"), -1);

    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_NE (rowNames (*browser, 0).indexOf ("Favorites"), -1);
    choose (0, "Favorites");
    EXPECT_EQ (rowNames (*browser, 1), juce::StringArray ({ "Lead" }));
}

TEST_F (RescanJobTest, closingTheBrowserMidScanStopsIt)
{
    for (int i = 0; i < 200; ++i)
        folder.preset ("User/Bank/" + juce::String (i) + ".qvpreset", "P");
    browser->rescanPresets ([] { FAIL() << "a closed browser's follow-up ran"; });
    ASSERT_NE (browser->getRescan(), nullptr);
    browser.reset();
}

TEST_F (FirstScan, theBrowserOpensAndAnswersWhileItsFirstScanIsHeld)
{
    juce::WaitableEvent release;
    std::atomic<bool> heldOffTheMessageThread { false };
    juce::Component host;
    host.setSize (900, 300);
    {
        // The gate stands before every scan reads the folder; it waits for the test, never
        // longer than ten seconds, so an open that waits for its scan ends rather than hangs.
        qv_PresetManager browser (processor, folder.root, {}, [&]
        {
            heldOffTheMessageThread = ! juce::MessageManager::getInstance()->isThisTheMessageThread();
            release.wait (10000);
        });

        // The open has returned with the scan still held.
        ASSERT_NE (browser.getRescan(), nullptr);
        EXPECT_FALSE (browser.libraryReady());
        EXPECT_EQ (browser.getNumColumns(), 0);

        // Shown and answering meanwhile: it paints its progress, opens and takes an arrow.
        host.addAndMakeVisible (browser);
        browser.setBounds (host.getLocalBounds());
        browser.showBrowser (true);
        browser.stepPreset (true);
        const auto picture = browser.createComponentSnapshot (browser.getLocalBounds());
        savePicture (picture, "browser-first-scan.png");
        EXPECT_FALSE (browser.libraryReady());

        release.signal();
        ASSERT_TRUE (JobSteps::scanned (browser));
        EXPECT_TRUE (heldOffTheMessageThread);
        // Revealed once there (the folder's column open), then the arrow stepped from Lead to Pad.
        EXPECT_EQ (browser.getNumColumns(), 2);
        // Laid out when it arrived, though the browser was sized before.
        EXPECT_EQ (browser.getColumn (0)->getBounds(), juce::Rectangle<int> (171, 9, 166, 282));
        EXPECT_EQ (processor.currentProgram, 1);
        EXPECT_EQ (processor.getCurrentPresetName(), "Pad");
        juce::Desktop::getInstance().getAnimator().cancelAnimation (&browser, false);
    }
}

TEST_F (FirstScan, theWindowIsDrawnAgainWhenTheFirstScanLands)
{
    // The preset bar draws the current name and its star from the browser's list, so an arrow
    // pressed or a star drawn before the list arrived is drawn again once it has.
    struct PaintCounter : juce::Component
    {
        void paint (juce::Graphics&) override { ++paints; }
        int paints = 0;
    };
    // What the window would paint now: the X server's pending exposures first, then the rest.
    const auto paintsWithin = [] (PaintCounter& bar, int milliseconds)
    {
        for (int waited = 0; waited < milliseconds && bar.paints == 0; waited += 5)
        {
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            if (auto* peer = bar.getPeer())
                peer->performAnyPendingRepaintsNow();
            if (bar.paints == 0)
                juce::Thread::sleep (5);
        }
        return bar.paints;
    };

    juce::Component host;
    host.setSize (900, 300);
    PaintCounter bar;
    host.addAndMakeVisible (bar);
    bar.setBounds (0, 0, 900, 40);
    if (! showOnDesktop (host))
        GTEST_SKIP() << "painting needs a display";

    juce::WaitableEvent release;
    {
        qv_PresetManager browser (processor, folder.root, {}, [&] { release.wait (10000); });
        host.addChildComponent (browser); // hidden, as it is until the user opens it
        browser.setBounds (host.getLocalBounds());
        browser.stepPreset (true);
        ASSERT_GT (paintsWithin (bar, 2000), 0);
        bar.paints = 0;

        release.signal();
        ASSERT_TRUE (JobSteps::scanned (browser));
        EXPECT_EQ (processor.getCurrentPresetName(), "Pad");
        EXPECT_GT (paintsWithin (bar, 2000), 0) << "the bar still shows the name from before the list";
    }
    host.removeFromDesktop();
}
