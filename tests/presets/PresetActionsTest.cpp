// The preset actions: saving, the selection memory, the targets of Save and Delete, moving,
// import and export, the clipboard.
#include "presets/BrowserFixture.h"
#include "presets/JobSteps.h"
#include "presets/ZipWriter.h"

#include "presets/PresetArchive.h"
#include "presets/qv_PresetManager.h"
#include "presets/qv_PresetManagerColumn.h"

#include <sys/stat.h>

namespace
{
// The fixture has two Factory presets, one preset two folders deep in User, and User/Lead, each
// with its own numeric value. The browser is opened over them before each test.
struct PresetActionsTest : BrowserFixture
{
    PresetActionsTest()
    {
        folder.preset ("Factory/00 - Zero.qvpreset", "00 - Zero", 0.0);
        folder.preset ("Factory/01 - One.qvpreset", "01 - One", 1.0);
        folder.preset ("User/Deep/Deeper/two down.qvpreset", "two down", 2.0);
        folder.preset ("User/Lead.qvpreset", "Lead", 3.0);
        openBrowser (false, true);
    }

    juce::String chosenName (int k) const
    {
        auto* column = browser->getColumn (k);
        return column == nullptr ? juce::String ("<none>")
                                 : column->getRowNode (column->listBox->getSelectedRow()).getProperty ("name").toString();
    }
};
} // namespace

TEST_F (PresetActionsTest, savingWritesThroughATemporaryFileAndNamesThePreset)
{
    // Drive is set so every written file can be checked for Drive="0.5".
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
        // One notification is expected for each successful write and none for the failed one.
        const int before = notifications.count;
        const auto file = folder.root.getChildFile (c.relative);
        EXPECT_EQ (browser->savePresetFile (file), c.written) << c.relative;
        // The current preset name is the file's name without its extension in every case,
        // including the Missing one where the write fails.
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
    // A failed save must not create its missing folder.
    EXPECT_FALSE (folder.root.getChildFile ("Missing").exists());
    // Saves start rescans. Waiting for them here lets the program list include User/New.qvpreset.
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    // The processor's program list was rescanned after the writes.
    EXPECT_TRUE (processor.programFiles().contains (folder.root.getChildFile ("User/New.qvpreset").getFullPathName()));
}

TEST_F (PresetActionsTest, selectionMemoryReopensFoldersAndLoadsNothing)
{
    choose (0, "User");
    choose (1, "Deep");
    choose (2, "Deeper");
    // Choosing three folders gives four columns: one for each chosen name, plus one showing the
    // contents of Deeper.
    ASSERT_EQ (browser->getNumColumns(), 4);
    EXPECT_EQ (browser->getSelectedNames(), juce::StringArray ({ "User", "Deep", "Deeper" }));

    browser->rescanPresets();
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    browser->resized();
    // After a rescan and relayout, only the first column is left, with nothing chosen.
    ASSERT_EQ (browser->getNumColumns(), 1);
    // Restoring the selection by names reopens the folders but must load no preset, so the load
    // count must not move.
    const int loads = processor.loads;
    browser->selectByNames ({ "User", "Deep", "Deeper" });
    EXPECT_EQ (browser->getNumColumns(), 4);
    EXPECT_EQ (chosenName (0), "User");
    EXPECT_EQ (chosenName (1), "Deep");
    EXPECT_EQ (chosenName (2), "Deeper");
    EXPECT_EQ (processor.loads, loads);

    // A name that no longer exists leaves its column and goes on with the next name.
    browser->rescanPresets();
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    browser->selectByNames ({ "Gone", "User" });
    EXPECT_EQ (browser->getNumColumns(), 1);
    // After clearing the selection, selectFirstRow (0) picks the first row, which is Factory.
    browser->selectByNames ({});
    browser->selectFirstRow (0);
    EXPECT_EQ (chosenName (0), "Factory");
    // Column 7 does not exist. No result is checked; the call only has to return.
    browser->selectFirstRow (7);
}

TEST_F (PresetActionsTest, saveKeepsItsFolderApartFromWhatDeleteActsOn)
{
    // Nothing chosen: Save writes into the root, and Delete still has nothing to act on.
    EXPECT_EQ (browser->getDeleteTarget(), juce::File());
    // Button 5 is the one whose click sets saveFolder from the current choice.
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
    // A chosen folder is both where Save writes and what Delete acts on.
    EXPECT_EQ (browser->getDeleteTarget(), folder.root.getChildFile ("Factory"));

    // Delete never acts on the root, outside it, or through a link.
    const auto link = folder.root.getChildFile ("Linked");
    // Linked is a symbolic link to User inside the root. Neither it nor a file reached through it
    // may be a delete target.
    ASSERT_EQ (symlink (folder.root.getChildFile ("User").getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // Each path below gives an empty target: the root, its parent, the link, a file through the
    // link, a path that climbs out with "..", and a relative path.
    const juce::String paths[] = { folder.root.getFullPathName(), folder.root.getParentDirectory().getFullPathName(),
                                   link.getFullPathName(), link.getChildFile ("Lead.qvpreset").getFullPathName(),
                                   folder.root.getFullPathName() + "/User/../..", "relative/path" };
    for (const auto& p : paths)
    {
        browser->selectedPath = p;
        EXPECT_EQ (browser->getDeleteTarget(), juce::File()) << p;
    }
}

TEST_F (PresetActionsTest, movesKeepEverythingAndStayInsideThePresetFolder)
{
    // The test sets up a folder outside the root, a stray preset inside it, and a link to it from
    // within the root. These give the moves that must be refused.
    const auto outside = folder.root.getParentDirectory().getChildFile ("outside-" + juce::Uuid().toString());
    outside.createDirectory();
    const auto stray = outside.getChildFile ("Stray.qvpreset");
    stray.replaceWithText ("<VellomarSettings/>");
    const auto link = folder.root.getChildFile ("Linked");
    ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // A second Lead in Factory lets a move land on an existing name; it arrives as "Lead 2"
    // instead of replacing User/Lead.
    folder.preset ("Factory/Lead.qvpreset", "factory lead", 7.0);

    auto at = [this] (const char* relative) { return folder.root.getChildFile (relative).getFullPathName(); };
    const struct
    {
        const char* label;
        juce::String source, target;
        const char* arrives;  // relative path the source ends up at; empty when nothing moves
    } cases[] = {
        { "into a sibling folder", at ("User/Deep/Deeper/two down.qvpreset"), at ("User/Deep"), "User/Deep/two down.qvpreset" },
        { "onto its own folder", at ("User/Lead.qvpreset"), at ("User"), "" },
        { "a folder into its own child", at ("User"), at ("User/Deep"), "" },
        { "a folder onto itself", at ("User/Deep"), at ("User/Deep"), "" },
        { "onto an existing name", at ("Factory/Lead.qvpreset"), at ("User"), "User/Lead 2.qvpreset" },
        { "a folder onto an existing name", at ("User/Deep/Deeper"), at ("Factory"), "Factory/Deeper" },
        { "from outside the root", stray.getFullPathName(), at ("User"), "" },
        { "through a link", link.getChildFile ("Stray.qvpreset").getFullPathName(), at ("User"), "" },
        { "into a linked folder", at ("User/Lead.qvpreset"), link.getFullPathName(), "" },
        { "into a folder outside", at ("User/Lead.qvpreset"), outside.getFullPathName(), "" },
        { "a missing source", at ("User/Gone.qvpreset"), at ("User"), "" },
        { "relative paths", "User/Lead.qvpreset", "Factory", "" },
    };

    for (const auto& c : cases)
    {
        // A relative source never counts as existing. Its existence and text are recorded before
        // the move so they can be compared after it.
        const bool existed = juce::File::isAbsolutePath (c.source) && juce::File (c.source).exists();
        const auto sourceText = existed ? juce::File (c.source).loadFileAsString() : juce::String();
        const int notified = notifications.count;
        browser->moveBrowserItem (c.source, c.target);
        ASSERT_TRUE (JobSteps::finishRescans (*browser)) << c.label;
        // A move that lands leaves the source gone, keeps a file's text byte for byte, and gives
        // exactly one notification.
        if (juce::String (c.arrives).isNotEmpty())
        {
            const auto arrived = folder.root.getChildFile (c.arrives);
            EXPECT_TRUE (arrived.exists()) << c.label;
            EXPECT_FALSE (juce::File (c.source).exists()) << c.label;
            if (arrived.existsAsFile())
            {
                EXPECT_EQ (arrived.loadFileAsString(), sourceText) << c.label;
            }
            EXPECT_EQ (notifications.count, notified + 1) << c.label;
        }
        else
        {
            // A refused move leaves the source as it was and sends no notification.
            EXPECT_EQ (juce::File::isAbsolutePath (c.source) && juce::File (c.source).exists(), existed) << c.label;
            EXPECT_EQ (notifications.count, notified) << c.label;
        }
    }
    // Nothing was replaced: both leads, and the stray file outside, are still there.
    EXPECT_TRUE (folder.root.getChildFile ("User/Lead.qvpreset").loadFileAsString().contains ("\"Lead\""));
    EXPECT_TRUE (folder.root.getChildFile ("User/Lead 2.qvpreset").loadFileAsString().contains ("factory lead"));
    EXPECT_TRUE (folder.root.getChildFile ("Factory/Deeper").isDirectory());
    EXPECT_TRUE (stray.existsAsFile());
    // The moved-in "Lead 2" is in the processor's program list once the rescans have finished.
    EXPECT_TRUE (processor.programFiles().contains (at ("User/Lead 2.qvpreset")));
    outside.deleteRecursively();
}

TEST_F (PresetActionsTest, importsUnpackBesideWhatIsThereAndRefuseHostileNames)
{
    const auto desk = folder.root.getParentDirectory().getChildFile ("desk-" + juce::Uuid().toString());
    desk.createDirectory();
    // Besides one preset, the archive holds a __MACOSX entry and a .DS_Store entry. The imported
    // folder must end up with the preset alone.
    ZipWriter bank;
    bank.add ("Kick.qvpreset", "<?xml version=\"1.0\"?>\r\n<VellomarSettings PresetName=\"Kick\"/>\r\n");
    bank.add ("__MACOSX/._Kick.qvpreset", "x");
    bank.add (".DS_Store", "x");
    // The same archive is written under six names. Only the spellings .zip and .ZIP import; the
    // others test case and dot-only stems.
    for (const auto* name : { "Bank.zip", "Bank.ZIP", "Bank.Zip", "..zip", ".zip", "...zip" })
        ASSERT_TRUE (bank.write (desk.getChildFile (name)));

    // A preset chosen in User: the archive unpacks into a new folder named after it, in User.
    choose (0, "User");
    choose (1, "Lead");
    // ofBrowser runs the job that importFile returns and reports its result.
    EXPECT_TRUE (JobSteps::ofBrowser (*browser, browser->importFile (desk.getChildFile ("Bank.zip"))).wasOk());
    EXPECT_TRUE (folder.root.getChildFile ("User/Bank/Kick.qvpreset").existsAsFile());
    EXPECT_EQ (folder.root.getChildFile ("User/Bank").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    // Again: beside it, never into it.
    browser->selectedPath = folder.root.getChildFile ("User/Lead.qvpreset").getFullPathName();
    // Bank already exists in User, so the second import goes into "Bank 2" beside it, with no
    // status message.
    EXPECT_TRUE (JobSteps::ofBrowser (*browser, browser->importFile (desk.getChildFile ("Bank.ZIP"))).wasOk());
    EXPECT_TRUE (folder.root.getChildFile ("User/Bank 2/Kick.qvpreset").existsAsFile());
    EXPECT_EQ (browser->statusMessage, "");

    // Other spellings import nothing; names that cannot name a folder are refused with a message.
    const auto before = folder.root.findChildFiles (juce::File::findFilesAndDirectories, true).size();
    // Bank.Zip and the dot-only names each fail with a status message and leave the number of
    // files and folders under the root unchanged.
    for (const auto* name : { "Bank.Zip", "..zip", ".zip", "...zip" })
    {
        EXPECT_TRUE (JobSteps::ofBrowser (*browser, browser->importFile (desk.getChildFile (name))).failed()) << name;
        EXPECT_TRUE (browser->statusMessage.isNotEmpty()) << name;
        EXPECT_EQ (folder.root.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before) << name;
    }
    // Nothing was unpacked onto the desk or into the folder above the root.
    EXPECT_TRUE (desk.getChildFile ("Kick.qvpreset").exists() == false);
    EXPECT_FALSE (folder.root.getParentDirectory().getChildFile ("Kick.qvpreset").exists());

    // A preset file: the processor takes its state, and a new file is written beside the old one.
    const auto incoming = desk.getChildFile ("Lead.qvpreset");
    // The incoming file is named like User/Lead. The processor takes its Drive of 9, and it is
    // saved as "Lead 2" while the old Lead is left byte for byte.
    incoming.replaceWithText ("<?xml version=\"1.0\"?>\r\n<VellomarSettings PresetName=\"Incoming\" Drive=\"9\"/>\r\n");
    const auto oldLead = folder.root.getChildFile ("User/Lead.qvpreset").loadFileAsString();
    EXPECT_TRUE (JobSteps::ofBrowser (*browser, browser->importFile (incoming)).wasOk());
    EXPECT_EQ (processor.drive, 9.0);
    EXPECT_EQ (processor.getCurrentPresetName(), "Lead 2");
    EXPECT_EQ (folder.root.getChildFile ("User/Lead.qvpreset").loadFileAsString(), oldLead);
    EXPECT_TRUE (folder.root.getChildFile ("User/Lead 2.qvpreset").loadFileAsString().contains ("Drive=\"9"));

    // Foreign roots and hostile text import nothing.
    const struct { const char* name; juce::String text; } refused[] = {
        { "Foreign.qvpreset", "<Other PresetName=\"x\"/>" },
        { "Bomb.qvpreset", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                           "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><VellomarSettings PresetName=\"&c;\"/>" },
        { "NotXml.qvpreset", "hello" },
    };
    // Each refused file must fail, cause no load, and leave no copy in User. The refused files are
    // a foreign root element, nested entities that would expand a thousandfold, and text that is
    // not XML.
    for (const auto& r : refused)
    {
        desk.getChildFile (r.name).replaceWithText (r.text);
        const int loads = processor.loads;
        EXPECT_TRUE (JobSteps::ofBrowser (*browser, browser->importFile (desk.getChildFile (r.name))).failed()) << r.name;
        EXPECT_EQ (processor.loads, loads) << r.name;
        EXPECT_FALSE (folder.root.getChildFile (juce::String ("User/") + r.name).exists()) << r.name;
    }
    desk.deleteRecursively();
}

TEST_F (PresetActionsTest, exportWritesTheFolderZipOrThePresetIntoTheChosenFolder)
{
    folder.preset ("User/Drums/Kick.qvpreset", "Kick");
    folder.preset ("User/Drums/Sub/Snare.qvpreset", "Snare");
    browser->rescanPresets();
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    browser->resized();
    const auto chosen = folder.root.getParentDirectory().getChildFile ("export-" + juce::Uuid().toString());
    chosen.createDirectory();
    // A Drums.zip with the text "older" is already there. After exportTo it opens as an archive of
    // the two presets, so this export replaces it without asking.
    chosen.getChildFile ("Drums.zip").replaceWithText ("older");

    // Nothing chosen: nothing to export.
    EXPECT_TRUE (JobSteps::ofBrowser (*browser, browser->exportTo (chosen)).failed());

    choose (0, "User");
    choose (1, "Drums");
    // The export button's caption follows the choice: a folder gives the zip caption, and a preset
    // gives the single-preset one.
    EXPECT_EQ (browser->findChildWithID ("3")->getName(), "Export Folder As Zip");
    ASSERT_TRUE (JobSteps::ofBrowser (*browser, browser->exportTo (chosen)).wasOk());
    juce::ZipFile zip (chosen.getChildFile ("Drums.zip"));
    juce::StringArray names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        names.add (zip.getEntry (i)->filename);
    // Entries are named relative to the exported folder, and the Sub folder is kept in the path.
    EXPECT_EQ (names, juce::StringArray ({ "Kick.qvpreset", "Sub/Snare.qvpreset" }));

    choose (1, "Lead");
    EXPECT_EQ (browser->findChildWithID ("3")->getName(), "Export Single Preset");
    ASSERT_TRUE (JobSteps::ofBrowser (*browser, browser->exportTo (chosen)).wasOk());
    EXPECT_EQ (chosen.getChildFile ("Lead.qvpreset").loadFileAsString(), folder.root.getChildFile ("User/Lead.qvpreset").loadFileAsString());
    // The export folder now holds exactly Drums.zip and Lead.qvpreset.
    EXPECT_EQ (chosen.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);

    // An export folder that does not exist makes the export fail.
    EXPECT_TRUE (JobSteps::ofBrowser (*browser, browser->exportTo (chosen.getChildFile ("missing"))).failed());
    chosen.deleteRecursively();

    // The choosers start on the desktop, or at home without one.
    const auto start = qv_PresetManager::chooserStartFolder();
    EXPECT_TRUE (start.isDirectory());
}

TEST_F (PresetActionsTest, copyAndPasteGoThroughTheInjectedClipboardAndHideTheBrowser)
{
    juce::String board;
    // The browser's clipboard hooks write to and read from a local string. The read calls back at
    // once, so the paste finishes within the click.
    browser->clipboard.copyText = [&board] (const juce::String& text) { board = text; };
    browser->clipboard.requestText = [&board] (auto done) { done (board); };

    processor.drive = 0.75;
    processor.setCurrentPresetName ("Copied");
    browser->setVisible (true);
    // Button 0 copies the processor's state as settings XML and hides the browser.
    click (0);
    EXPECT_FALSE (browser->isVisible());
    EXPECT_TRUE (board.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellomarSettings"));

    processor.drive = 0.0;
    processor.setCurrentPresetName ("Other");
    // Pasting sets drive and name from the copied text but leaves the current program number as it
    // was.
    const int program = processor.currentProgram;
    browser->setVisible (true);
    click (1);
    EXPECT_FALSE (browser->isVisible());
    EXPECT_EQ (processor.drive, 0.75);
    EXPECT_EQ (processor.getCurrentPresetName(), "Copied");
    EXPECT_EQ (processor.currentProgram, program);

    // Text that is not a state changes nothing, and the browser still hides.
    for (const auto* text : { "", "not xml", "<Foreign Drive=\"3\"/>" })
    {
        board = text;
        // The load count stays fixed for the empty, non-XML and foreign-root texts, while the
        // browser still hides each time.
        const int loads = processor.loads;
        browser->setVisible (true);
        click (1);
        EXPECT_FALSE (browser->isVisible());
        EXPECT_EQ (processor.loads, loads) << text;
    }
}
