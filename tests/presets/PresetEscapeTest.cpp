// Escape closes only the topmost thing: a save or delete window over the browser, then the
// browser, which alone goes back to the state it opened on; and that return never brings back
// a preset deleted meanwhile, nor an index that names another file.
#include "presets/BrowserFixture.h"
#include "presets/JobSteps.h"

#include "presets/qv_PresetManagerDeleteWindow.h"
#include "presets/qv_PresetManagerSaveWindow.h"

namespace
{
enum
{
    deleteAction = 4,
    saveAction = 5,
    cancelAction = 7
};

struct PresetEscapeTest : BrowserFixture
{
    PresetEscapeTest()
    {
        folder.preset ("User/A Tape.qvpreset", "A Tape", 0.1);
        folder.preset ("User/B Tape.qvpreset", "B Tape", 0.2);
        folder.preset ("User/C Tape.qvpreset", "C Tape", 0.3);
        openBrowser (true, true);
    }

    ~PresetEscapeTest() override { juce::Desktop::getInstance().getAnimator().cancelAnimation (browser.get(), false); }

    // The browser opened while the preset of that name is loaded.
    void openOn (const juce::String& name)
    {
        browser->openPresetFile (file (name));
        processor.currentProgram = index (name);
        browser->setAlpha (0.0f);
        browser->setVisible (true);
        browser->showBrowser (true);
        finishFade();
    }

    void finishFade() { juce::Desktop::getInstance().getAnimator().cancelAnimation (browser.get(), true); }
    bool escape() { return browser->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }
    juce::File file (const juce::String& name) const { return folder.root.getChildFile ("User/" + name + ".qvpreset"); }
    int index (const juce::String& name) const { return browser->flatPresetList.indexOf (file (name).getFullPathName()); }

    // Deletes through the delete window, as "Do it!" does.
    void deleteThroughTheWindow (const juce::String& name)
    {
        choose (0, "User");
        choose (1, name);
        click (deleteAction);
        auto* window = dynamic_cast<qv_PresetManagerDeleteWindow*> (browser->deleteWindow.get());
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (window->confirm());
        ASSERT_FALSE (file (name).exists());
    }
};
} // namespace

TEST_F (PresetEscapeTest, aWindowGoesFirstThenTheBrowserWithItsSnapshot)
{
    const struct { int action; const char* label; } windows[] = { { saveAction, "save window" }, { deleteAction, "delete window" } };
    for (const auto& w : windows)
    {
        SCOPED_TRACE (w.label);
        openOn ("A Tape");
        choose (0, "User");
        choose (1, "B Tape");
        ASSERT_EQ (processor.getCurrentPresetName(), "B Tape");

        click (w.action);
        auto* window = w.action == saveAction ? browser->saveWindow.get() : browser->deleteWindow.get();
        ASSERT_NE (window, nullptr);
        ASSERT_EQ (window->getParentComponent(), browser.get());

        // The window closes; the browser stays open with what was chosen in it.
        EXPECT_TRUE (escape());
        EXPECT_EQ (window->getParentComponent(), nullptr);
        EXPECT_TRUE (browser->isVisible());
        EXPECT_FALSE (juce::Desktop::getInstance().getAnimator().isAnimating (browser.get()));
        EXPECT_EQ (processor.getCurrentPresetName(), "B Tape");
        EXPECT_EQ (processor.drive, 0.2);
        EXPECT_TRUE (file ("B Tape").existsAsFile());

        // Then the browser, back to the preset it opened on.
        EXPECT_TRUE (escape());
        finishFade();
        EXPECT_FALSE (browser->isVisible());
        EXPECT_EQ (processor.getCurrentPresetName(), "A Tape");
        EXPECT_EQ (processor.drive, 0.1);
        EXPECT_EQ (processor.currentProgram, index ("A Tape"));
    }
}

TEST_F (PresetEscapeTest, escapeInTheSaveWindowsFieldClosesOnlyTheWindow)
{
    openOn ("A Tape");
    click (saveAction);
    auto* window = dynamic_cast<qv_PresetManagerSaveWindow*> (browser->saveWindow.get());
    ASSERT_NE (window, nullptr);
    window->textEditorEscapeKeyPressed (window->getNameEditor());
    EXPECT_EQ (window->getParentComponent(), nullptr);
    EXPECT_TRUE (browser->isVisible());
    EXPECT_FALSE (file ("A Tape").getSiblingFile ("A Tape.qvpreset.qvpreset").exists());
}

TEST_F (PresetEscapeTest, aDeletedPresetIsNeverBroughtBackAndTheIndexFollowsTheFile)
{
    // Opened on A, A deleted, C loaded: Escape keeps C.
    const struct { const char* deleted; const char* openedOn; const char* loadedAfter; const char* nameAfterEscape; double driveAfterEscape; } cases[] = {
        { "A Tape", "A Tape", "C Tape", "C Tape", 0.3 },
        // Another preset deleted: the list is renumbered, and the index names the file opened on.
        { "A Tape", "C Tape", "B Tape", "C Tape", 0.3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.openedOn);
        folder.preset ("User/A Tape.qvpreset", "A Tape", 0.1);
        browser->rescanPresets();
        EXPECT_TRUE (JobSteps::finishRescans (*browser));
        browser->resized();
        openOn (c.openedOn);
        deleteThroughTheWindow (c.deleted);
        choose (0, "User");
        choose (1, c.loadedAfter);
        ASSERT_EQ (processor.getCurrentPresetName(), c.loadedAfter);

        EXPECT_TRUE (escape());
        finishFade();
        EXPECT_FALSE (browser->isVisible());
        EXPECT_EQ (processor.getCurrentPresetName(), c.nameAfterEscape);
        EXPECT_EQ (processor.drive, c.driveAfterEscape);
        EXPECT_EQ (processor.currentProgram, index (c.nameAfterEscape));
        EXPECT_EQ (browser->getCurrentPresetPath(), file (c.nameAfterEscape).getFullPathName());
        EXPECT_FALSE (file (c.deleted).exists());

        // Cancel follows the same rule.
        if (juce::String (c.openedOn) == c.deleted)
        {
            browser->setVisible (true);
            click (cancelAction);
            finishFade();
            EXPECT_EQ (processor.getCurrentPresetName(), c.nameAfterEscape);
        }
    }
}
