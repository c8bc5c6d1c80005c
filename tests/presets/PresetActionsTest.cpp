// The preset actions: saving, the selection memory, the targets of Save and Delete, moving,
// import and export, the clipboard.
#include "presets/FakeProcessor.h"
#include "presets/ZipWriter.h"

#include "presets/PresetArchive.h"
#include "presets/qv_PresetManager.h"
#include "presets/qv_PresetManagerColumn.h"

#include <sys/stat.h>

namespace
{
struct NotificationCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++count;
    }
    int count = 0;
};

struct PresetActionsTest : ::testing::Test
{
    PresetActionsTest()
    {
        folder.preset ("Factory/00 - Zero.qvpreset", "00 - Zero", 0.0);
        folder.preset ("Factory/01 - One.qvpreset", "01 - One", 1.0);
        folder.preset ("User/Deep/Deeper/two down.qvpreset", "two down", 2.0);
        folder.preset ("User/Lead.qvpreset", "Lead", 3.0);
        processor.setPresetFolder (folder.root);
        processor.addListener (&notifications);
        makeBrowser();
    }

    ~PresetActionsTest() override
    {
        processor.removeListener (&notifications);
        browser.reset();
    }

    void makeBrowser()
    {
        browser.reset();
        browser = std::make_unique<qv_PresetManager> (processor, folder.root);
        host.setSize (900, 300);
        host.addChildComponent (*browser);
        browser->setBounds (host.getLocalBounds());
    }

    void click (int action) { browser->buttonClicked (dynamic_cast<juce::Button*> (browser->findChildWithID (juce::String (action)))); }

    // Chooses the row of that name in column k, as a selection change does.
    void choose (int k, const juce::String& name)
    {
        auto* column = browser->getColumn (k);
        ASSERT_NE (column, nullptr) << k;
        for (int r = 0; r < column->getNumRows(); ++r)
            if (column->getRowNode (r).getProperty ("name").toString() == name)
                return column->selectRowAndOpen (r);
        FAIL() << name << " not in column " << k;
    }

    juce::String chosenName (int k) const
    {
        auto* column = browser->getColumn (k);
        return column == nullptr ? juce::String ("<none>")
                                 : column->getRowNode (column->listBox->getSelectedRow()).getProperty ("name").toString();
    }

    TempFolder folder;
    FakeProcessor processor;
    NotificationCounter notifications;
    juce::Component host;
    std::unique_ptr<qv_PresetManager> browser;
};
} // namespace

TEST_F (PresetActionsTest, savingWritesThroughATemporaryFileAndNamesThePreset)
{
    processor.drive = 0.5;
    const struct { const char* relative; const char* name; bool written; } cases[] = {
        { "User/New.qvpreset", "New", true },
        { "User/Lead.qvpreset", "Lead", true },          // the user typed an existing name: replaced
        { "User/v1.2 mix.qvpreset", "v1.2 mix", true },
        { "User/.hidden", ".hidden", true },              // a leading dot is part of the name
        { "Missing/Gone.qvpreset", "Gone", false },       // a missing folder fails, the name stays
    };
    for (const auto& c : cases)
    {
        const int before = notifications.count;
        const auto file = folder.root.getChildFile (c.relative);
        EXPECT_EQ (browser->savePresetFile (file), c.written) << c.relative;
        EXPECT_EQ (processor.getCurrentPresetName(), c.name) << c.relative;
        EXPECT_EQ (notifications.count, before + (c.written ? 1 : 0)) << c.relative;
        if (c.written)
        {
            const auto text = file.loadFileAsString();
            EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellomarSettings")) << c.relative;
            EXPECT_TRUE (text.contains ("Drive=\"0.5\"")) << c.relative;
        }
        // No temporary file stays beside the target.
        EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*.tmp*").size(), 0) << c.relative;
    }
    EXPECT_FALSE (folder.root.getChildFile ("Missing").exists());
    // The processor's program list was rescanned after the writes.
    EXPECT_TRUE (processor.programFiles().contains (folder.root.getChildFile ("User/New.qvpreset").getFullPathName()));
}

TEST_F (PresetActionsTest, selectionMemoryReopensFoldersAndLoadsNothing)
{
    choose (0, "User");
    choose (1, "Deep");
    choose (2, "Deeper");
    ASSERT_EQ (browser->getNumColumns(), 4);
    EXPECT_EQ (browser->getSelectedNames(), juce::StringArray ({ "User", "Deep", "Deeper" }));

    browser->rescanPresets();
    browser->resized();
    ASSERT_EQ (browser->getNumColumns(), 1);
    const int loads = processor.loads;
    browser->selectByNames ({ "User", "Deep", "Deeper" });
    EXPECT_EQ (browser->getNumColumns(), 4);
    EXPECT_EQ (chosenName (0), "User");
    EXPECT_EQ (chosenName (1), "Deep");
    EXPECT_EQ (chosenName (2), "Deeper");
    EXPECT_EQ (processor.loads, loads);

    // A name that no longer exists leaves its column and goes on with the next name.
    browser->rescanPresets();
    browser->selectByNames ({ "Gone", "User" });
    EXPECT_EQ (browser->getNumColumns(), 1);
    browser->selectByNames ({});
    browser->selectFirstRow (0);
    EXPECT_EQ (chosenName (0), "Factory");
    browser->selectFirstRow (7);
}

TEST_F (PresetActionsTest, saveKeepsItsFolderApartFromWhatDeleteActsOn)
{
    // Nothing chosen: Save writes into the root, and Delete still has nothing to act on.
    EXPECT_EQ (browser->getDeleteTarget(), juce::File());
    click (5);
    EXPECT_EQ (browser->saveFolder, folder.root);
    EXPECT_EQ (browser->selectedPath, "");
    EXPECT_EQ (browser->getDeleteTarget(), juce::File());

    // A preset chosen: Save writes beside it, Delete still names the preset, not its folder.
    choose (0, "User");
    choose (1, "Lead");
    const auto lead = folder.root.getChildFile ("User/Lead.qvpreset");
    click (5);
    EXPECT_EQ (browser->saveFolder, folder.root.getChildFile ("User"));
    EXPECT_EQ (browser->getDeleteTarget(), lead);

    // A folder chosen: Save writes into it.
    choose (0, "Factory");
    click (5);
    EXPECT_EQ (browser->saveFolder, folder.root.getChildFile ("Factory"));
    EXPECT_EQ (browser->getDeleteTarget(), folder.root.getChildFile ("Factory"));

    // Delete never acts on the root, outside it, or through a link.
    const auto link = folder.root.getChildFile ("Linked");
    ASSERT_EQ (symlink (folder.root.getChildFile ("User").getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const juce::String paths[] = { folder.root.getFullPathName(), folder.root.getParentDirectory().getFullPathName(),
                                   link.getFullPathName(), link.getChildFile ("Lead.qvpreset").getFullPathName(),
                                   folder.root.getFullPathName() + "/User/../..", "relative/path" };
    for (const auto& p : paths)
    {
        browser->selectedPath = p;
        EXPECT_EQ (browser->getDeleteTarget(), juce::File()) << p;
    }
}
