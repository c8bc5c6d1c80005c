// Saving or exporting onto an existing file asks first, in the windows' own look; nothing is
// replaced before the answer, and names that would become one file stay two.
#include "common/PictureFile.h"
#include "presets/BrowserFixture.h"
#include "presets/JobSteps.h"

#include "presets/qv_PresetManagerReplaceWindow.h"
#include "presets/qv_PresetManagerSaveWindow.h"

namespace
{
// Each test gets a preset root with two presets in User and a second folder, outside that root,
// holding one sentinel file. Mine and Mine1 carry different Drive values, so a test can read a
// file back and tell whether it was overwritten and which one was.
struct SavePrompt : ::testing::Test
{
    SavePrompt()
    {
        // The tests read `existing` back and look for Drive="1": the text is unchanged exactly
        // while that marker is still there.
        existing = folder.text ("User/Mine.qvpreset", "<VellomarSettings PresetName=\"Mine\" Drive=\"1\"/>");
        // Mine1 is the name that "Mine:1" and "Mine|1" collapse to once the separator is dropped,
        // so the collision cases have something to collide with.
        folder.text ("User/Mine1.qvpreset", "<VellomarSettings PresetName=\"Mine1\" Drive=\"2\"/>");
        // The sentinel sits outside the root; the first test checks its text after every case to
        // show that no answer wrote outside the preset folder.
        outside.text ("Sentinel.qvpreset", "sentinel");
    }

    // Builds a save window that starts on the name "Mine" and whose save action records the path
    // and writes a short settings text. It is shown inside a 900 by 300 host so its buttons and
    // editor behave as they do on screen.
    std::unique_ptr<qv_PresetManagerSaveWindow> makeWindow()
    {
        qv_PresetManagerSaveWindow::Actions actions;
        // Each save is recorded relative to the root, for example "User/Mine.qvpreset", so the
        // cases compare plain strings. The write's result is returned as the save's success.
        actions.save = [this] (const juce::File& file)
        {
            saves.add (file.getRelativePathFrom (folder.root));
            return file.replaceWithText ("<VellomarSettings PresetName=\"new\"/>");
        };
        // The tests expect this count to stay 0 in every case: answering or dismissing the
        // question must not close the browser.
        actions.cancelled = [this] { ++cancels; };
        auto window = std::make_unique<qv_PresetManagerSaveWindow> (folder.root, "Mine", std::move (actions));
        // With User as the target, the default name "Mine" points straight at the existing
        // User/Mine.qvpreset, so the first commit always meets a file.
        window->setTargetFolder (folder.root.getChildFile ("User"));
        host.setSize (900, 300);
        host.addAndMakeVisible (*window);
        window->setBounds (host.getLocalBounds());
        return window;
    }

    TempFolder folder, outside;
    juce::File existing;
    juce::Component host;
    juce::StringArray saves;
    int cancels = 0;
};
} // namespace

TEST_F (SavePrompt, anExistingPresetIsReplacedOnlyAfterTheWindowAsked)
{
    // The five ways to answer are the COMMIT button, Return pressed a second time, the Cancel
    // button, Escape, and typing a different name before committing.
    enum class Answer { replace, returnAgain, cancel, escape, otherName };
    const struct { const char* label; Answer answer; bool replaced; const char* savedAs; } cases[] = {
        { "Replace",             Answer::replace,     true,  "User/Mine.qvpreset" },
        { "Return again",        Answer::returnAgain, true,  "User/Mine.qvpreset" },
        { "Cancel",              Answer::cancel,      false, "" },
        { "Escape",              Answer::escape,      false, "" },
        { "another name typed",  Answer::otherName,   false, "User/Yours.qvpreset" },
    };

    for (const auto& c : cases)
    {
        // Each case puts Mine's original text back and clears the recorded saves, so a replace in
        // one case cannot make the next case pass or fail.
        existing.replaceWithText ("<VellomarSettings PresetName=\"Mine\" Drive=\"1\"/>");
        saves.clear();
        auto window = makeWindow();

        // The first commit asks and writes nothing.
        EXPECT_FALSE (window->commit()) << c.label;
        // While the question is up, getReplaceQuestion returns the file it asks about; once it is
        // answered or dismissed, it returns an empty File.
        EXPECT_EQ (window->getReplaceQuestion(), existing) << c.label;
        EXPECT_TRUE (saves.isEmpty()) << c.label;
        EXPECT_TRUE (existing.loadFileAsString().contains ("Drive=\"1\"")) << c.label;
        // RAND is hidden while the window is asking.
        EXPECT_FALSE (window->getButton ("RAND").isVisible()) << c.label;

        // Only one input is sent per case, on top of the question the first commit raised. Both
        // COMMIT and Return act as "yes" to the pending question.
        switch (c.answer)
        {
            case Answer::replace: window->buttonClicked (&window->getButton ("COMMIT")); break;
            case Answer::returnAgain: window->textEditorReturnKeyPressed (window->getNameEditor()); break;
            case Answer::cancel: window->buttonClicked (&window->getButton ("CANCEL")); break;
            case Answer::escape: window->textEditorEscapeKeyPressed (window->getNameEditor()); break;
            case Answer::otherName:
                // The question belongs to the file it names: another name is saved without it.
                window->getNameEditor().setText ("Yours", true);
                window->buttonClicked (&window->getButton ("COMMIT"));
                break;
        }

        // The file counts as replaced when its Drive="1" marker is gone. Cancel, Escape and the
        // other name all leave it in place.
        EXPECT_EQ (existing.loadFileAsString().contains ("Drive=\"1\""), ! c.replaced) << c.label;
        EXPECT_EQ (saves.joinIntoString (","), c.savedAs) << c.label;
        EXPECT_EQ (cancels, 0) << c.label << ": the browser was not closed";
        // Cancel and Escape leave the window open, asking nothing, with the name "Mine" kept. The
        // other-name case has already saved Yours, so its state is not checked here.
        if (! c.replaced && c.answer != Answer::otherName)
        {
            // Still open, asking nothing, the name kept for another try.
            EXPECT_EQ (window->getReplaceQuestion(), juce::File()) << c.label;
            EXPECT_EQ (window->getParentComponent(), &host) << c.label;
            EXPECT_EQ (window->getNameEditor().getText(), "Mine") << c.label;
        }
    }
    // This runs once, after all five cases.
    EXPECT_EQ (outside.root.getChildFile ("Sentinel.qvpreset").loadFileAsString(), "sentinel");
}

TEST_F (SavePrompt, namesThatWouldBecomeOneFileStayTwoWithoutAQuestion)
{
    // "Mine:1" loses its colon and would land on "Mine1": it takes a name of its own instead.
    const struct { const char* typed; const char* savedAs; } cases[] = {
        { "Mine:1", "User/Mine1 2.qvpreset" },
        { "Mine|1", "User/Mine1 2.qvpreset" },
        { "New", "User/New.qvpreset" },
    };
    // None of these targets exists before the commit, so commit saves at once and returns true.
    // "Mine:1" and "Mine|1" both end up as "Mine1 2" rather than on top of Mine1.
    for (const auto& c : cases)
    {
        saves.clear();
        auto window = makeWindow();
        window->getNameEditor().setText (c.typed, true);
        EXPECT_TRUE (window->commit()) << c.typed;
        EXPECT_EQ (saves.joinIntoString (","), c.savedAs) << c.typed;
        // Whatever was typed, Mine1 still holds Drive="2".
        EXPECT_TRUE (folder.root.getChildFile ("User/Mine1.qvpreset").loadFileAsString().contains ("Drive=\"2\"")) << c.typed;
        // Removing the new file gives every case the same folder, so "Mine1 2" is free again for
        // the next case.
        folder.root.getChildFile (c.savedAs).deleteFile();
    }
}

namespace
{
// The export tests use a browser over User/Drums/Kick and User/Lead, plus an export folder beside
// the root. The folder's name carries a fresh UUID so that separate runs never share it.
struct ExportPrompt : BrowserFixture
{
    void SetUp() override
    {
        folder.preset ("User/Drums/Kick.qvpreset", "Kick");
        folder.preset ("User/Lead.qvpreset", "Lead");
        openBrowser (true, true);
        // Lays out the columns so that choose can pick rows straight away.
        browser->resized();
        chosen.createDirectory();
    }

    void TearDown() override { chosen.deleteRecursively(); }

    // Returns the browser's replace window as its concrete type, or nullptr when there is none.
    qv_PresetManagerReplaceWindow* question() const
    {
        return dynamic_cast<qv_PresetManagerReplaceWindow*> (browser->replaceWindow.get());
    }

    // This is a sibling of the root, so every export in these tests is written outside the preset
    // folder.
    const juce::File chosen = folder.root.getParentDirectory().getChildFile ("export-" + juce::Uuid().toString());
};
} // namespace

TEST_F (ExportPrompt, anExistingFileIsReplacedOnlyAfterReplaceIsClicked)
{
    // Button 0 is Replace and button 1 is Cancel. A chosen folder exports as a zip named after it,
    // and a chosen preset exports as its own file.
    const struct { const char* label; const char* column1; const char* fileName; int button; bool replaced; } cases[] = {
        { "zip, Replace",    "Drums", "Drums.zip",      0, true },
        { "zip, Cancel",     "Drums", "Drums.zip",      1, false },
        { "preset, Replace", "Lead",  "Lead.qvpreset",  0, true },
        { "preset, Cancel",  "Lead",  "Lead.qvpreset",  1, false },
    };
    for (const auto& c : cases)
    {
        const auto target = chosen.getChildFile (c.fileName);
        // Each case first puts "older" into the target. That text shows whether anything was
        // written, both before the answer and after it.
        ASSERT_TRUE (target.replaceWithText ("older")) << c.label;
        choose (0, "User");
        choose (1, c.column1);

        // Because the target exists, exporting raises the question inside the browser and writes
        // nothing yet.
        browser->exportAfterAsking (chosen);
        ASSERT_NE (question(), nullptr) << c.label;
        EXPECT_TRUE (question()->isVisible() && question()->getParentComponent() == browser.get()) << c.label;
        EXPECT_EQ (question()->getExistingFile(), target) << c.label;
        EXPECT_EQ (target.loadFileAsString(), "older") << c.label << ": replaced before the answer";

        // Clicking either button detaches the question from the browser. The export job, if any,
        // is then run to its end before the file is checked.
        question()->buttonClicked (&question()->getButton (c.button));
        EXPECT_EQ (question()->getParentComponent(), nullptr) << c.label;
        ASSERT_TRUE (JobSteps::finish (browser->getJob())) << c.label;
        EXPECT_EQ (target.loadFileAsString() != "older", c.replaced) << c.label;
    }

    // Nothing there: no question, the file is written at once.
    chosen.getChildFile ("Lead.qvpreset").deleteFile();
    // The old question is dropped here, so question() returning nullptr below shows that no new
    // one was made.
    browser->replaceWindow.reset();
    browser->exportAfterAsking (chosen);
    EXPECT_EQ (question(), nullptr);
    ASSERT_TRUE (JobSteps::finish (browser->getJob()));
    EXPECT_TRUE (chosen.getChildFile ("Lead.qvpreset").existsAsFile());
}

TEST_F (ExportPrompt, theQuestionIsDrawnInsideItsPanel)
{
    ASSERT_TRUE (chosen.getChildFile ("Drums.zip").replaceWithText ("older"));
    // Two sizes check that the panel scales with the width; each snapshot is saved under its own
    // name.
    const struct { int width, height; const char* picture; } sizes[] = { { 900, 300, "export-replace-900x300.png" },
                                                                         { 600, 200, "export-replace-600x200.png" } };
    for (const auto& size : sizes)
    {
        SCOPED_TRACE (size.picture);
        host.setSize (size.width, size.height);
        browser->setBounds (host.getLocalBounds());
        choose (0, "User");
        choose (1, "Drums");
        // The snapshot taken before asking gives the brightness the corner pixel is compared with.
        const auto before = browser->createComponentSnapshot (browser->getLocalBounds());
        browser->exportAfterAsking (chosen);
        ASSERT_NE (question(), nullptr);
        const auto asking = browser->createComponentSnapshot (browser->getLocalBounds());
        savePicture (asking, size.picture);

        // The browser is darkened behind the panel, and the question's light text lies inside it.
        const auto u = (float) size.width * 0.01f;
        // u is 1% of the width and the panel is 30u by 16u, centred. At 900x300 that is a 270x144
        // box at (315, 78); at 600x200 it is 180x96 at (210, 52).
        const auto panel = juce::Rectangle<float> ((float) size.width * 0.5f - 15.0f * u, (float) size.height * 0.5f - 8.0f * u, 30.0f * u, 16.0f * u)
                               .toNearestInt();
        // Pixels brighter than 0.6 count as light text: more than 200 must fall inside the panel
        // and none outside it.
        int lightInside = 0, lightOutside = 0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                if (asking.getPixelAt (x, y).getBrightness() > 0.6f)
                    (panel.contains (x, y) ? lightInside : lightOutside) += 1;
        EXPECT_GT (lightInside, 200);
        EXPECT_EQ (lightOutside, 0);
        // The corner, which is outside the panel, must be no brighter than before, allowing 0.01.
        EXPECT_LT (asking.getPixelAt (2, 2).getBrightness(), before.getPixelAt (2, 2).getBrightness() + 0.01f);
        // Cancel is clicked at each size, so Drums.zip still holds "older" at the end.
        question()->buttonClicked (&question()->getButton (1));
    }
    EXPECT_EQ (chosen.getChildFile ("Drums.zip").loadFileAsString(), "older");
}
