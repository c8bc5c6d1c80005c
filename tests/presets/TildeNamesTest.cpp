// Names that start with '~' are ordinary names inside the library: JUCE's getChildFile would
// read them as home folders ("~" as $HOME, "~root" as /root) or leave a path relative to the
// host's working folder. Each way a name enters (import, drag, factory unpack, save) lands
// inside the root under the literal name, and nothing appears outside it.
#include "presets/FakeProcessor.h"

#include "common/TempHome.h"
#include "presets/PresetNaming.h"
#include "presets/JobSteps.h"
#include "presets/ZipWriter.h"
#include "presets/qv_PresetManager.h"
#include "presets/qv_PresetManagerDownloadPanel.h"

namespace
{
// Each file the tests write holds this same text; the tests check only where files land, never
// what they hold.
const juce::String presetText = "<?xml version=\"1.0\"?>\r\n<VellomarSettings PresetName=\"X\"/>\r\n";

// Each test gets a fresh temporary home with the preset root and a sentinel file inside it, so any
// write that resolves '~' to the home folder shows up as a change there.
struct TildeNames : ::testing::Test
{
    // The working folder is listed before any step runs, so a later listing catches anything a
    // relative path dropped there.
    TildeNames()
    {
        root.createDirectory();
        sentinel.replaceWithText ("keep me");
        processor.setPresetFolder (root);
        cwdBefore = listing (juce::File::getCurrentWorkingDirectory());
    }

    // Lists only the folder's top level, skipping hidden entries, and sorts case-sensitively so
    // two listings compare equal however the directory iterator orders them.
    static juce::StringArray listing (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    // The home must hold exactly its two entries, so a new file or folder directly in it fails.
    // The ' 2' paths are where the next-free-name step would put a copy if '~' or '~root' were
    // taken as the home folder or /root.
    void expectNothingOutside (const juce::String& label)
    {
        EXPECT_EQ (sentinel.loadFileAsString(), "keep me") << label;
        EXPECT_EQ (listing (home.home()), juce::StringArray ("data", "sentinel.txt")) << label;
        EXPECT_FALSE (juce::File (home.home().getFullPathName() + " 2").exists()) << label;
        EXPECT_FALSE (juce::File ("/root 2").exists()) << label;
        EXPECT_EQ (listing (juce::File::getCurrentWorkingDirectory()), cwdBefore) << label;
    }

    // Joined as text rather than through getChildFile, so a relative path starting with '~' stays
    // under the root.
    juce::File inRoot (const juce::String& relative) const
    {
        return juce::File (root.getFullPathName() + "/" + relative);
    }

    // Declared first: members are built in declaration order, and root and sentinel are made from
    // it.
    TempHome home;
    juce::File root = home.presetRoot();
    juce::File sentinel = home.home().getChildFile ("sentinel.txt");
    FakeProcessor processor;
    juce::StringArray cwdBefore;
};
} // namespace

// The last entry, '~ 2.qvpreset', is also the name a next-free-name step would give a second
// '~.qvpreset'.
TEST_F (TildeNames, importedArchiveEntriesLandInsideUnderTheirNames)
{
    ZipWriter writer;
    for (const auto* name : { "~.qvpreset", "~/a.qvpreset", "~root/b.qvpreset", "~ 2.qvpreset" })
        writer.add (name, presetText);
    // The archive sits outside the root so that importing copies rather than finds it.
    const auto archive = home.home().getChildFile ("outside-archives/Bank.zip");
    archive.getParentDirectory().createDirectory();
    ASSERT_TRUE (writer.write (archive));

    // Twice: the second import meets every name taken and keeps both.
    qv_PresetManager browser (processor, root);
    // The first scan runs on a worker, so the test waits for it to land before importing.
    EXPECT_TRUE (JobSteps::scanned (browser));
    for (int round = 0; round < 2; ++round)
        EXPECT_TRUE (JobSteps::ofBrowser (browser, browser.importFile (archive)).wasOk()) << browser.statusMessage;
    // Removed before the outside check, which would otherwise count the archive's folder in the
    // home listing.
    archive.getParentDirectory().deleteRecursively();

    // The first round fills Bank; the second finds Bank taken and lands whole in Bank 2.
    for (const auto* relative : { "Bank/~.qvpreset", "Bank/~/a.qvpreset", "Bank/~root/b.qvpreset", "Bank/~ 2.qvpreset",
                                  "Bank 2/~.qvpreset", "Bank 2/~/a.qvpreset", "Bank 2/~root/b.qvpreset" })
        EXPECT_TRUE (inRoot (relative).existsAsFile()) << relative;
    expectNothingOutside ("import");
}

TEST_F (TildeNames, draggedItemsMoveInsideUnderTheirNames)
{
    struct Drag { const char* source; const char* expected; };
    // The drags run in this order: the last one collides only because the first has already put
    // '~.qvpreset' into B.
    const Drag drags[] = {
        { "A/~.qvpreset", "B/~.qvpreset" },
        { "A/~",          "B/~/x.qvpreset" },
        { "A/~root",      "B/~root/y.qvpreset" },
        { "C/~.qvpreset", "B/~ 2.qvpreset" },  // the name is taken: the next free one, still inside
    };
    // The folders A/~ and A/~root are made as the parents of their files.
    for (const auto* file : { "A/~.qvpreset", "A/~/x.qvpreset", "A/~root/y.qvpreset", "C/~.qvpreset" })
    {
        inRoot (file).getParentDirectory().createDirectory();
        ASSERT_TRUE (inRoot (file).replaceWithText (presetText));
    }
    inRoot ("B").createDirectory();

    qv_PresetManager browser (processor, root);
    EXPECT_TRUE (JobSteps::scanned (browser));
    for (const auto& drag : drags)
    {
        browser.moveBrowserItem (inRoot (drag.source).getFullPathName(), inRoot ("B").getFullPathName());
        EXPECT_TRUE (inRoot (drag.expected).existsAsFile()) << drag.source;
        EXPECT_FALSE (inRoot (drag.source).exists()) << drag.source;
    }
    expectNothingOutside ("drag");
}

TEST_F (TildeNames, factoryUnpackMergesInsideUnderTheNames)
{
    // The factory folder exists, so the unpacking merges into it folder by folder.
    ASSERT_TRUE (inRoot ("Factory/Old.qvpreset").create());
    ZipWriter writer;
    writer.add ("Factory/~/Escaped.qvpreset", presetText);
    writer.add ("Factory/~root/Escaped.qvpreset", presetText);
    writer.add ("Factory/~.qvpreset", presetText);
    const auto archive = home.home().getChildFile ("fact.zip");
    ASSERT_TRUE (writer.write (archive));

    // Static, so the archive is unpacked straight into the root with no browser built.
    EXPECT_TRUE (qv_PresetManagerDownloadPanel::unpackArchive (archive, root).wasOk());
    // Deleted so the home listing holds only its two expected entries.
    archive.deleteFile();

    for (const auto* relative : { "Factory/~/Escaped.qvpreset", "Factory/~root/Escaped.qvpreset", "Factory/~.qvpreset" })
        EXPECT_TRUE (inRoot (relative).existsAsFile()) << relative;
    expectNothingOutside ("factory unpack");
}

TEST_F (TildeNames, typedNamesSaveInsideUnderTheirNames)
{
    struct Typed { const char* name; const char* expected; };
    // '~user' is a name that would read as another user's home folder.
    const Typed cases[] = {
        { "~",           "~.qvpreset" },
        { "~/Mine",      "~/Mine.qvpreset" },
        { "~root/Mine",  "~root/Mine.qvpreset" },
        { "~user",       "~user.qvpreset" },
    };

    qv_PresetManager browser (processor, root);
    EXPECT_TRUE (JobSteps::scanned (browser));
    for (const auto& c : cases)
    {
        juce::File file;
        ASSERT_TRUE (PresetNaming::fileForTypedName (root, root, c.name, file).wasOk()) << c.name;
        EXPECT_EQ (file, inRoot (c.expected)) << c.name;
        // The parent is made here, so the saves of '~/Mine' and '~root/Mine' have a folder to
        // write into.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk()) << c.name;
        EXPECT_TRUE (browser.savePresetFile (file)) << c.name;
        EXPECT_TRUE (inRoot (c.expected).existsAsFile()) << c.name;
    }
    expectNothingOutside ("save");
}
