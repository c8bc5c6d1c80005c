// Renders the save window, the delete window and the download panel over the browser into PNG
// files in the build folder, to be looked at.
#include "common/PictureFile.h"
#include "presets/FakeProcessor.h"
#include "presets/TestHttpServer.h"

#include "presets/JobSteps.h"
#include "presets/qv_PresetManager.h"
#include "presets/qv_PresetManagerDeleteWindow.h"
#include "presets/qv_PresetManagerDownloadPanel.h"
#include "presets/qv_PresetManagerSaveWindow.h"

namespace
{
// The fixture uses long preset names so the pictures show how the dialogs fit them. The browser is
// 1200 by 400 pixels, and the pixel areas checked below are given in that space.
struct PresetWindowsPicturesTest : ::testing::Test
{
    PresetWindowsPicturesTest()
    {
        folder.preset ("Factory/00 - Disintegration Loop.qvpreset", "00 - Disintegration Loop");
        folder.preset ("User/Drums/Kick Bus Warmth.qvpreset", "Kick Bus Warmth");
        folder.preset ("User/Warm Tape.qvpreset", "Warm Tape");
        processor.setPresetFolder (folder.root);
        processor.setCurrentPresetName ("Warm Tape");
        browser = JobSteps::openScanned (processor, folder.root);
        browser->setBounds (0, 0, 1200, 400);
        browser->setVisible (true);
    }

    // The snapshot covers the whole browser, so windows added as its children appear drawn over
    // it.
    juce::Image snapshot() { return browser->createComponentSnapshot (browser->getLocalBounds()); }

    // The panel's middle row, where the dialog's texts are drawn, holds light pixels.
    static int lightPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        // A pixel counts as light when its brightness is above 0.6. The tests require more than 50
        // such pixels in the text band.
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                    ++n;
        return n;
    }

    TempFolder folder;
    FakeProcessor processor;
    std::unique_ptr<qv_PresetManager> browser;
};
} // namespace

TEST_F (PresetWindowsPicturesTest, saveWindow)
{
    qv_PresetManagerSaveWindow::Actions actions;
    // Every save fails, so no shot writes a file. The third shot shows the window after a commit
    // that returns false.
    actions.save = [] (const juce::File&) { return false; };
    const struct
    {
        const char* picture;
        juce::String name;
        bool commit;
    } shots[] = { { "save-window-empty.png", {}, false }, { "save-window-typing.png", "Drums/Tape Kick", false },
                  { "save-window-failed.png", "../Outside", true } };

    for (const auto& shot : shots)
    {
        // Each window lives for one loop pass, and its destructor removes it from the browser
        // before the next one is added.
        qv_PresetManagerSaveWindow window (folder.root, shot.name, actions);
        window.unit = browser->unit;
        window.setTargetFolder (folder.root.getChildFile ("User"));
        browser->addAndMakeVisible (window);
        window.setBounds (browser->getLocalBounds());
        if (shot.commit)
        {
            EXPECT_FALSE (window.commit());
        }
        const auto image = snapshot();
        savePicture (image, shot.picture);

        // The dialog is drawn: the panel's outline and its texts, and the backdrop darkens the browser.
        EXPECT_GT (lightPixelsIn (image, { 420, 120, 400, 30 }), 50) << shot.picture;
        EXPECT_LT (image.getPixelAt (5, 395).getBrightness(), 0.1f);
        EXPECT_EQ (window.getNameEditor().getText(), shot.name);
    }
}

TEST_F (PresetWindowsPicturesTest, deleteWindow)
{
    for (const auto& [relative, picture] : { std::pair { "User/Warm Tape.qvpreset", "delete-window-preset.png" },
                                             std::pair { "User/Drums", "delete-window-folder.png" } })
    {
        // The windows get empty actions and are never confirmed, so nothing is deleted. The
        // browser's bold typeface is handed in so the pictures match the browser's text.
        qv_PresetManagerDeleteWindow window (folder.root.getChildFile (relative).getFullPathName(), folder.root, {}, browser->boldTypeface);
        window.unit = browser->unit;
        browser->addAndMakeVisible (window);
        window.setBounds (browser->getLocalBounds());
        const auto image = snapshot();
        savePicture (image, picture);
        EXPECT_GT (lightPixelsIn (image, { 440, 150, 320, 30 }), 50) << picture;
    }
}

TEST_F (PresetWindowsPicturesTest, downloadPanel)
{
    // This is the same rectangle the browser test expects for the panel, so the picture shows it
    // where the browser places it.
    const int r = juce::roundToInt (browser->unit);
    qv_PresetManagerDownloadPanel panel;
    panel.unit = browser->unit;
    browser->addAndMakeVisible (panel);
    panel.setBounds (30 * r, 15 * r, 40 * r, 15 * r);

    panel.setProgress ("Downloading", 0.42f, false);
    auto image = snapshot();
    savePicture (image, "download-panel-running.png");
    // The bar is filled from 5u to 17.6u of the panel.
    const auto barY = panel.getY() + juce::roundToInt (10.0f * browser->unit);
    const auto filled = image.getPixelAt (panel.getX() + juce::roundToInt (12.0f * browser->unit), barY);
    const auto empty = image.getPixelAt (panel.getX() + juce::roundToInt (25.0f * browser->unit), barY);
    EXPECT_GT (filled.getBlue(), empty.getBlue() + 60);

    // The options hold a URL on a closed port, the library root, and an archive path beside the
    // library. start() succeeds, and the transfer then fails.
    const qv_PresetManagerDownloadPanel::Options options { juce::URL ("http://127.0.0.1:" + juce::String (TestHttpServer::closedPort()) + "/fact.zip"),
                                                           folder.root, folder.root.getSiblingFile (folder.root.getFileName() + "-fact.zip") };
    ASSERT_TRUE (panel.start (options));
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (panel.isRunning() && juce::Time::getMillisecondCounter() < end)
    {
        panel.poll();
        juce::Thread::sleep (2);
    }
    ASSERT_EQ (panel.getStatus(), "Download failed");
    savePicture (snapshot(), "download-panel-failed.png");
}
