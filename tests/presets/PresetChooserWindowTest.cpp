// The file choosers of Import and Export when the desktop offers none and JUCE draws its own: a
// window of its own that fits the screen, whatever the editor's size, with Open and Cancel in
// view; keys pressed in it never reach the browser. Pictures of the screen go to the build folder.
// JUCE's headers before Xlib's, whose macros (KeyPress, None) clash with JUCE's names.
#include "common/PictureFile.h"
#include "presets/BrowserFixture.h"
#include "presets/JobSteps.h"

#include <X11/Xlib.h>
#undef KeyPress // Xlib's event name, JUCE's class

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
struct PresetChooserWindowTest : BrowserFixture
{
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "windows need a display";
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "the desktop's own chooser is used here";
        folder.preset ("User/Warm Tape.qvpreset", "Warm Tape");
    }

    void TearDown() override
    {
        if (auto* dialog = openDialog())
            dialog->exitModalState (0);
        pumpMessages();
    }

    static void pumpMessages()
    {
        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
    }

    static juce::FileChooserDialogBox* openDialog()
    {
        return dynamic_cast<juce::FileChooserDialogBox*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }

    static juce::TextButton* buttonWithText (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
                return button;
            if (auto* found = buttonWithText (*child, text))
                return found;
        }
        return nullptr;
    }

    // The editor's window at this size, on screen, with the browser open in it.
    void openAtSize (int width, int height)
    {
        openBrowser (true, true);
        host.setSize (width, height);
        browser->setBounds (host.getLocalBounds());
        host.setTopLeftPosition (40, 40);
        host.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        host.setVisible (true);
        browser->setAlpha (0.0f);
        browser->setVisible (true);
        browser->showBrowser (true);
        juce::Desktop::getInstance().getAnimator().cancelAnimation (browser.get(), true);
        pumpMessages();
    }

    // The screen as the user sees it: the editor's window and the chooser's at their places.
    juce::Image screenPicture (juce::Component& dialog)
    {
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        juce::Image picture (juce::Image::RGB, screen.getWidth(), screen.getHeight(), true);
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xff3b4045));
        g.drawImageAt (host.createComponentSnapshot (host.getLocalBounds()), host.getScreenX() - screen.getX(), host.getScreenY() - screen.getY());
        g.drawImageAt (dialog.createComponentSnapshot (dialog.getLocalBounds()), dialog.getScreenX() - screen.getX(),
                       dialog.getScreenY() - screen.getY());
        return picture;
    }
};
} // namespace

TEST_F (PresetChooserWindowTest, importAndExportOpenAWindowOfTheirOwnWithOpenAndCancelInView)
{
    const struct { int width, height, action; const char* picture; } cases[] = {
        { 900, 300, 2, "chooser-import-900x300.png" },
        { 600, 200, 2, "chooser-import-600x200.png" },
        { 600, 200, 3, "chooser-export-600x200.png" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.picture);
        openAtSize (c.width, c.height);
        const int loads = processor.loads;
        click (c.action);
        pumpMessages();

        auto* dialog = openDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getParentComponent(), nullptr);
        EXPECT_TRUE (dialog->isOnDesktop());

        const auto screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (dialog->getScreenBounds())->userArea;
        EXPECT_TRUE (screen.contains (dialog->getScreenBounds())) << dialog->getScreenBounds().toString();
        EXPECT_GE (dialog->getHeight(), 300);

        for (const auto* text : { "Open", "Cancel" })
        {
            auto* button = buttonWithText (*dialog, text);
            ASSERT_NE (button, nullptr) << text;
            EXPECT_TRUE (button->isShowing()) << text;
            const auto inDialog = dialog->getLocalArea (button, button->getLocalBounds());
            EXPECT_TRUE (dialog->getLocalBounds().contains (inDialog)) << text << " " << inDialog.toString();
            EXPECT_TRUE (screen.contains (button->getScreenBounds())) << text;
        }
        // The folder is listed on a thread of JUCE's; the picture waits a moment for it.
        const auto listed = juce::Time::getMillisecondCounter() + 500;
        while (juce::Time::getMillisecondCounter() < listed)
        {
            pumpMessages();
            juce::Thread::sleep (10);
        }
        savePicture (screenPicture (*dialog), c.picture);

        // Escape pressed in the chooser's window is the chooser's: the browser stays open and
        // keeps the sound it has.
        ASSERT_NE (dialog->getPeer(), nullptr);
        dialog->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        pumpMessages();
        EXPECT_TRUE (browser->isVisible());
        EXPECT_EQ (processor.loads, loads);

        dialog->exitModalState (0);
        pumpMessages();
        EXPECT_EQ (openDialog(), nullptr);
        EXPECT_TRUE (browser->isVisible());
        host.removeFromDesktop();
    }
}

TEST_F (PresetChooserWindowTest, aCancelledImportLeavesTheOpenFolderOpen)
{
    openAtSize (900, 300);
    choose (0, "User");
    ASSERT_EQ (browser->getSelectedNames(), juce::StringArray ("User"));
    ASSERT_EQ (browser->getNumColumns(), 2);

    click (2);
    pumpMessages();
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    // Cancelled, as its Cancel button and Escape in a host end it.
    dialog->exitModalState (0);
    pumpMessages();
    ASSERT_EQ (openDialog(), nullptr);
    ASSERT_TRUE (JobSteps::finishRescans (*browser));

    // The folder chosen before is still chosen, its presets listed beside it.
    EXPECT_EQ (browser->getSelectedNames(), juce::StringArray ("User"));
    ASSERT_EQ (browser->getNumColumns(), 2);
    EXPECT_EQ (browser->getColumn (1)->getNumRows(), 1);
    host.removeFromDesktop();
}
