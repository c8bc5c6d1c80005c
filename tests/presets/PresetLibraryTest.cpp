// The preset library: the tree and flat list of the preset folder, the name cache, the
// favourites and the one order the host's program list shares with the browser.
#include "presets/FakeProcessor.h"
#include "presets/JobSteps.h"

#include "common/TempHome.h"
#include "plugin/Platform.h"
#include "plugin/PresetScan.h"
#include "plugin/SafeFile.h"
#include "plugin/VellomarAudioProcessor.h"
#include "presets/qv_PresetManager.h"
#include "presets/qv_PresetManagerColumn.h"

#include <sys/stat.h>

namespace
{
juce::StringArray childNames (const juce::ValueTree& node)
{
    juce::StringArray names;
    for (const auto& child : node)
        names.add (child.getProperty ("name").toString());
    return names;
}

juce::ValueTree childNamed (const juce::ValueTree& node, const juce::String& name)
{
    for (const auto& child : node)
        if (child.getProperty ("name").toString() == name)
            return child;
    return {};
}

juce::String fileText (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.toString();
}

struct PresetLibraryTest : ::testing::Test
{
    std::unique_ptr<qv_PresetManager> makeBrowser()
    {
        processor.setPresetFolder (folder.root);
        return JobSteps::openScanned (processor, folder.root);
    }

    TempFolder folder;
    FakeProcessor processor;
};
} // namespace

TEST_F (PresetLibraryTest, firstColumnOrderFlatListAndDepth)
{
    folder.preset ("b.qvpreset", "B");
    folder.preset ("A.QVPRESET", "Upper");
    folder.preset ("a folder/inside.qvpreset", "Inside");
    folder.preset ("Factory/01 - One.qvpreset", "01 - One");
    folder.preset ("Factory/00 - Zero.qvpreset", "00 - Zero");
    folder.preset ("User/Default.qvpreset", "Default");
    folder.preset ("__MACOSX/Factory/._00.qvpreset", "Debris");
    folder.preset (".hidden.qvpreset", "Hidden");
    folder.preset (".hiddenFolder/h.qvpreset", "Hidden too");
    folder.text ("notes.txt", "not a preset");
    folder.preset ("L1/L2/L3/deep.qvpreset", "Deep");
    folder.preset ("L1/L2/L3/L4/deeper.qvpreset", "Deeper");
    folder.text ("favorites.xml", "<Favorites version=\"1.0\"><Favorite path=\"b.qvpreset\"/></Favorites>");

    auto browser = makeBrowser();
    const auto& tree = browser->presetTree;
    EXPECT_EQ (tree.getType().toString(), "Root");
    EXPECT_EQ (tree.getProperty ("name").toString(), "Presets");

    // Files and folders mixed, ignoring case; Favorites first.
    EXPECT_EQ (childNames (tree), juce::StringArray ({ "Favorites", "a folder", "Upper", "B", "Factory", "L1", "User" }));
    EXPECT_EQ (tree.getChild (0).getType().toString(), "Favorites");
    EXPECT_EQ (childNamed (tree, "Factory").getType().toString(), "Folder");
    EXPECT_EQ (childNames (childNamed (tree, "Factory")), juce::StringArray ({ "00 - Zero", "01 - One" }));

    // Three folder levels below the root are listed; the fourth shows no rows.
    const auto l3 = childNamed (childNamed (childNamed (tree, "L1"), "L2"), "L3");
    EXPECT_EQ (childNames (l3), juce::StringArray ({ "Deep", "L4" }));
    EXPECT_EQ (childNamed (l3, "L4").getNumChildren(), 0);

    // The flat list is the tree's depth-first order; each preset node's index is its position.
    const juce::StringArray expectedFlat {
        folder.root.getChildFile ("a folder/inside.qvpreset").getFullPathName(),
        folder.root.getChildFile ("A.QVPRESET").getFullPathName(),
        folder.root.getChildFile ("b.qvpreset").getFullPathName(),
        folder.root.getChildFile ("Factory/00 - Zero.qvpreset").getFullPathName(),
        folder.root.getChildFile ("Factory/01 - One.qvpreset").getFullPathName(),
        folder.root.getChildFile ("L1/L2/L3/deep.qvpreset").getFullPathName(),
        folder.root.getChildFile ("User/Default.qvpreset").getFullPathName(),
    };
    EXPECT_EQ (browser->flatPresetList, expectedFlat);

    std::function<void (const juce::ValueTree&)> checkIndices = [&] (const juce::ValueTree& node)
    {
        for (const auto& child : node)
        {
            const auto type = child.getType().toString();
            if (type == "Preset" || type == "Sample")
            {
                EXPECT_EQ (browser->flatPresetList[(int) child.getProperty ("index")], child.getProperty ("path").toString());
            }
            else if (type == "Folder")
            {
                EXPECT_EQ ((int) child.getProperty ("index"), -1);
            }
            checkIndices (child);
        }
    };
    checkIndices (tree);

    // The cache's count takes every regular preset file at any depth, hidden and debris included.
    EXPECT_EQ (qv_PresetManager::countPresetFiles (folder.root), 11);

    // The first column shows the root.
    ASSERT_EQ (browser->getNumColumns(), 1);
    EXPECT_EQ (browser->getColumn (0)->getNumRows(), 7);
}

TEST_F (PresetLibraryTest, displayNamesTypesAndFindPresetIndex)
{
    const struct { const char* file; const char* text; const char* name; int type; } cases[] = {
        { "both.qvpreset", "<VellomarSettings presetName=\"lower\" PresetName=\"upper\"/>", "lower", 2 },
        { "upper.qvpreset", "<VellomarSettings PresetName=\"Upper\"/>", "Upper", 2 },
        { "none.qvpreset", "<VellomarSettings Version=\"1\"/>", "", 2 },
        { "sample.qvpreset", "<VellomarSettings PresetName=\"S\" Sample=\"\"/>", "S", 3 },
        { "child only.qvpreset", "<Root><PluginState PresetName=\"inner\"/></Root>", "", 2 },
        { "broken.qvpreset", "<VellomarSettings PresetName=", "", 2 },
    };
    for (const auto& c : cases)
        folder.text (c.file, c.text);

    auto browser = makeBrowser();
    for (const auto& c : cases)
    {
        const auto [name, type] = browser->presetInfoOfFile (folder.root.getChildFile (c.file));
        EXPECT_EQ (name, c.name) << c.file;
        EXPECT_EQ (type, c.type) << c.file;
        const auto node = browser->presetTree.getChildWithProperty ("path", folder.root.getChildFile (c.file).getFullPathName());
        EXPECT_EQ (node.getType().toString(), c.type == 3 ? "Sample" : "Preset") << c.file;
        EXPECT_EQ (node.getProperty ("name").toString(), c.name) << c.file;
    }

    // The same file name in two folders: the earlier one in the flat list; exact and case-sensitive.
    TempFolder other;
    other.preset ("A/same.qvpreset", "first");
    other.preset ("B/same.qvpreset", "second");
    qv_PresetManager twoFolders (processor, other.root);
    EXPECT_TRUE (JobSteps::scanned (twoFolders));
    EXPECT_EQ (twoFolders.findPresetIndex ("same.qvpreset"), 0);
    EXPECT_EQ (twoFolders.findPresetIndex ("Same.qvpreset"), -1);
    EXPECT_EQ (twoFolders.findPresetIndex ("same"), -1);
    TempFolder empty;
    EXPECT_EQ (qv_PresetManager (processor, empty.root).findPresetIndex ("same.qvpreset"), -1);

    // A rebuild points the current program at the file named like the current preset.
    processor.setCurrentPresetName ("same");
    twoFolders.rescanPresets();
    EXPECT_TRUE (JobSteps::finishRescans (twoFolders));
    EXPECT_EQ (processor.currentProgram, 0);
    processor.setCurrentPresetName ("pasted, matching no file");
    twoFolders.rescanPresets();
    EXPECT_TRUE (JobSteps::finishRescans (twoFolders));
    EXPECT_EQ (processor.currentProgram, -1);
}

TEST_F (PresetLibraryTest, cacheFileBytesAndValidityBySizeAndTime)
{
    const auto factory = folder.preset ("Factory/00 - Disintegration Loop.qvpreset", "00 - Disintegration Loop");
    const auto bFile = folder.text ("b.qvpreset", "<VellomarSettings PresetName=\"B &amp; &quot;quoted&quot;\"/>");
    const auto stampA = SafeFile::stampOf (factory), stampB = SafeFile::stampOf (bFile);

    auto browser = makeBrowser();
    const auto cacheFile = folder.root.getChildFile ("preset_info.xml");
    ASSERT_TRUE (cacheFile.existsAsFile());
    EXPECT_EQ (fileText (cacheFile),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<PresetCache version=\"1\" pluginName=\"Vellomar\" fileCount=\"2\">\r\n"
               "  <Preset path=\"Factory/00 - Disintegration Loop.qvpreset\" name=\"00 - Disintegration Loop\"\r\n"
               "          type=\"2\" size=\"" + juce::String (stampA.size) + "\" time=\"" + juce::String (stampA.modified) + "\"/>\r\n"
               "  <Preset path=\"b.qvpreset\" name=\"B &amp; &quot;quoted&quot;\" type=\"2\"\r\n"
               "          size=\"" + juce::String (stampB.size) + "\" time=\"" + juce::String (stampB.modified) + "\"/>\r\n"
               "</PresetCache>\r\n");

    // An entry whose size and time match the file is believed: its title is shown, not the file's.
    const auto believed = "<PresetCache fileCount=\"2\"><Preset path=\"b.qvpreset\" name=\"Cached Title\" type=\"3\" size=\""
                        + juce::String (stampB.size) + "\" time=\"" + juce::String (stampB.modified) + "\"/></PresetCache>";
    folder.text ("preset_info.xml", believed);
    qv_PresetManager fromCache (processor, folder.root);
    EXPECT_TRUE (JobSteps::scanned (fromCache));
    const auto b = fromCache.presetTree.getChildWithProperty ("path", bFile.getFullPathName());
    EXPECT_EQ (b.getProperty ("name").toString(), "Cached Title");
    EXPECT_EQ (b.getType().toString(), "Sample");
    // The other preset was read from its file and the cache written again with it.
    EXPECT_EQ (fromCache.presetFilesRead, 1);
    EXPECT_TRUE (fileText (cacheFile).contains ("Cached Title") && fileText (cacheFile).contains ("Disintegration"));

    // The count is not what decides: a wrong count with true entries is still believed.
    folder.text ("preset_info.xml", believed.replace ("fileCount=\"2\"", "fileCount=\"5\""));
    qv_PresetManager wrongCount (processor, folder.root);
    EXPECT_TRUE (JobSteps::scanned (wrongCount));
    EXPECT_EQ (wrongCount.presetTree.getChildWithProperty ("path", bFile.getFullPathName()).getProperty ("name").toString(), "Cached Title");

    // A hidden preset (counted on disk, never listed) no longer keeps the cache from being read.
    folder.preset (".hidden.qvpreset", "Hidden");
    EXPECT_EQ (qv_PresetManager::countPresetFiles (folder.root), 3);
    qv_PresetManager withHidden (processor, folder.root);
    EXPECT_TRUE (JobSteps::scanned (withHidden));
    EXPECT_EQ (withHidden.presetFilesRead, 0);
    EXPECT_TRUE (fileText (cacheFile).contains ("fileCount=\"2\""));
}

TEST_F (PresetLibraryTest, favouritesRoundTripAndPruning)
{
    const auto a = folder.preset ("User/a.qvpreset", "A");
    const auto b = folder.preset ("b.qvpreset", "B");
    auto browser = makeBrowser();
    const auto favouritesFile = folder.root.getChildFile ("favorites.xml");

    EXPECT_FALSE (browser->isFavourite (a.getFullPathName()));
    browser->toggleFavourite (a.getFullPathName());
    browser->toggleFavourite (b.getFullPathName());
    EXPECT_TRUE (browser->isFavourite (a.getFullPathName()));
    ASSERT_TRUE (browser->waitForFavourites (10000));
    EXPECT_EQ (fileText (favouritesFile),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Favorites version=\"1.0\">\r\n"
               "  <Favorite path=\"User/a.qvpreset\"/>\r\n  <Favorite path=\"b.qvpreset\"/>\r\n</Favorites>\r\n");

    // A rebuild reads them back and heads the first column with Favorites.
    browser->rescanPresets();
    EXPECT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_EQ (browser->favourites, juce::StringArray ({ "User/a.qvpreset", "b.qvpreset" }));
    EXPECT_EQ (browser->presetTree.getChild (0).getType().toString(), "Favorites");
    EXPECT_EQ (childNames (browser->buildFavouritesNode()), juce::StringArray ({ "A", "B" }));

    // Toggling twice takes it out again; a path outside the root is never stored.
    browser->toggleFavourite (b.getFullPathName());
    EXPECT_FALSE (browser->isFavourite (b.getFullPathName()));
    browser->toggleFavourite (folder.root.getParentDirectory().getChildFile ("elsewhere.qvpreset").getFullPathName());
    EXPECT_EQ (browser->favourites, juce::StringArray ({ "User/a.qvpreset" }));
    ASSERT_TRUE (browser->waitForFavourites (10000));

    // Missing, absolute and escaping entries are dropped on load and the file is rewritten.
    const auto outside = folder.root.getParentDirectory().getChildFile ("outside-" + juce::Uuid().toString() + ".qvpreset");
    outside.replaceWithText ("<VellomarSettings PresetName=\"Outside\"/>");
    folder.text ("favorites.xml", "<Favorites version=\"1.0\">"
                                  "<Favorite path=\"User/a.qvpreset\"/>"
                                  "<Favorite path=\"gone.qvpreset\"/>"
                                  "<Favorite path=\"" + outside.getFullPathName() + "\"/>"
                                  "<Favorite path=\"../" + outside.getFileName() + "\"/>"
                                  "<Favorite path=\"User/../../" + outside.getFileName() + "\"/>"
                                  "<Favorite path=\"~/x.qvpreset\"/>"
                                  "<Favorite path=\"\"/>"
                                  "<favorite path=\"b.qvpreset\"/>"
                                  "</Favorites>");
    browser->rescanPresets();
    EXPECT_TRUE (JobSteps::finishRescans (*browser));
    outside.deleteFile();
    EXPECT_EQ (browser->favourites, juce::StringArray ({ "User/a.qvpreset", "b.qvpreset" }));
    EXPECT_EQ (fileText (favouritesFile),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Favorites version=\"1.0\">\r\n"
               "  <Favorite path=\"User/a.qvpreset\"/>\r\n  <Favorite path=\"b.qvpreset\"/>\r\n</Favorites>\r\n");

    // A favourite deleted outside the browser leaves at the next rebuild; with none left the
    // Favorites row goes too.
    a.deleteFile();
    b.deleteFile();
    browser->rescanPresets();
    EXPECT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_TRUE (browser->favourites.isEmpty());
    EXPECT_EQ (browser->presetTree.getNumChildren(), 1);
    EXPECT_EQ (browser->presetTree.getChild (0).getProperty ("name").toString(), "User");
}

TEST_F (PresetLibraryTest, oneIndexNamesOneFileInProgramListAndBrowser)
{
    // A folder "A" beside "A b.qvpreset": sorted as full paths the folder's files come after the
    // file ("A b" < "A/"), in the browser's per-folder order before it.
    folder.preset ("A/x.qvpreset", "A x");
    folder.preset ("A/Sub/y.qvpreset", "A Sub y");
    folder.preset ("A b.qvpreset", "A b");
    folder.preset ("a.qvpreset", "a");
    folder.preset ("B/z.QVPRESET", "B z");
    folder.preset ("b c.qvpreset", "b c");
    folder.preset ("Deep/1/2/3/too deep.qvpreset", "Too deep");

    processor.setPresetFolder (folder.root);
    const auto programFiles = processor.programFiles();

    qv_PresetManager browser (processor, folder.root);
    EXPECT_TRUE (JobSteps::scanned (browser));
    EXPECT_EQ (programFiles, browser.flatPresetList);
    EXPECT_EQ (processor.programFiles(), browser.flatPresetList);
    ASSERT_EQ (browser.flatPresetList.size(), 6);
    EXPECT_EQ (juce::File (browser.flatPresetList[0]).getRelativePathFrom (folder.root), "A/Sub/y.qvpreset");
    EXPECT_EQ (juce::File (browser.flatPresetList[1]).getRelativePathFrom (folder.root), "A/x.qvpreset");
    EXPECT_EQ (juce::File (browser.flatPresetList[2]).getRelativePathFrom (folder.root), "A b.qvpreset");
    EXPECT_EQ (juce::File (browser.flatPresetList[3]).getRelativePathFrom (folder.root), "a.qvpreset");

    // A host program change, the star and stepping act on the same file.
    for (int i = 0; i < browser.flatPresetList.size(); ++i)
    {
        processor.setCurrentProgram (i);
        EXPECT_EQ (browser.getCurrentPresetPath(), browser.flatPresetList[i]);
        EXPECT_EQ (processor.getProgramName (i), qv_AudioProcessor::presetNameOfFile (juce::File (browser.flatPresetList[i])));
    }

    // A file added outside the browser reaches both lists at the next rebuild.
    folder.preset ("A a.qvpreset", "A a");
    browser.rescanPresets();
    EXPECT_TRUE (JobSteps::finishRescans (browser));
    EXPECT_EQ (processor.programFiles(), browser.flatPresetList);
    EXPECT_EQ (browser.flatPresetList.size(), 7);
}

TEST (PresetLibraryRealProcessor, programListMatchesBrowserOverTheFactoryLibrary)
{
    TempHome home;
    VellomarAudioProcessor processor;
    const auto root = processor.getPresetRoot();
    root.getChildFile ("A/x.qvpreset").create();
    root.getChildFile ("A/x.qvpreset").replaceWithText ("<VellomarSettings PresetName=\"A x\"/>");
    root.getChildFile ("A b.qvpreset").replaceWithText ("<VellomarSettings PresetName=\"A b\"/>");
    processor.setPresetFolder (root);

    juce::StringArray programNames;
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        programNames.add (processor.getProgramName (i));

    qv_PresetManager browser (processor, root);
    EXPECT_TRUE (JobSteps::scanned (browser));
    ASSERT_EQ (processor.getNumPrograms(), browser.flatPresetList.size());
    EXPECT_EQ (browser.flatPresetList.size(), 54);
    for (int i = 0; i < browser.flatPresetList.size(); ++i)
        EXPECT_EQ (programNames[i], qv_AudioProcessor::presetNameOfFile (juce::File (browser.flatPresetList[i]))) << i;

    // The start-up preset is current after the rebuild.
    EXPECT_EQ (browser.getCurrentPresetPath(), root.getChildFile ("User/Default.qvpreset").getFullPathName());
}

TEST_F (PresetLibraryTest, hostileFolderRebuildsWithoutHangingAndListsWhatItShould)
{
    folder.preset ("good.qvpreset", "Good");
    ASSERT_TRUE (folder.root.getChildFile ("..").createSymbolicLink (folder.root.getChildFile ("a"), true));
    ASSERT_TRUE (folder.root.getChildFile ("Sub").createDirectory());
    ASSERT_TRUE (folder.root.getChildFile ("Sub").createSymbolicLink (folder.root.getChildFile ("Sub/loop"), true));
    ASSERT_TRUE (folder.root.getChildFile ("good.qvpreset").createSymbolicLink (folder.root.getChildFile ("link.qvpreset"), true));

    // An entity bomb: a few hundred bytes that expand without bound in a naive parser.
    const juce::String bomb = "<?xml version=\"1.0\"?><!DOCTYPE v [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><VellomarSettings PresetName=\"&c;\"/>";
    folder.text ("x.qvpreset", bomb);
    {
        juce::FileOutputStream big (folder.root.getChildFile ("big.qvpreset"));
        ASSERT_TRUE (big.openedOk());
        big.writeText ("<VellomarSettings PresetName=\"", false, false, nullptr);
        const juce::String block = juce::String::repeatedString ("x", 1 << 20);
        for (int i = 0; i < 50; ++i)
            big.writeText (block, false, false, nullptr);
        big.writeText ("\"/>", false, false, nullptr);
    }
    ASSERT_TRUE (folder.root.getChildFile ("y.qvpreset").createDirectory());
    // Opening a pipe blocks until something writes to it.
    ASSERT_EQ (mkfifo (folder.root.getChildFile ("pipe.qvpreset").getFullPathName().toRawUTF8(), 0600), 0);

    processor.setPresetFolder (folder.root);
    // A followed link loop or an opened pipe would never return here (ctest's timeout catches it); the
    // 50 MB file is refused by its size before it is read.
    qv_PresetManager browser (processor, folder.root);
    EXPECT_TRUE (JobSteps::scanned (browser));
    browser.rescanPresets();
    EXPECT_TRUE (JobSteps::finishRescans (browser));

    // Links are neither listed nor followed, nor is the pipe; refused files are rows without a
    // name; the folder named like a preset is a folder.
    EXPECT_EQ (childNames (browser.presetTree), juce::StringArray ({ "", "Good", "Sub", "", "y.qvpreset" }));
    EXPECT_EQ (childNamed (browser.presetTree, "Sub").getNumChildren(), 0);
    EXPECT_EQ (childNamed (browser.presetTree, "y.qvpreset").getType().toString(), "Folder");
    EXPECT_EQ (browser.flatPresetList.size(), 3);
    EXPECT_EQ (processor.programFiles(), browser.flatPresetList);
    EXPECT_EQ (qv_PresetManager::countPresetFiles (folder.root), 3);

    // Loading a refused file leaves the state and names the failure.
    processor.setCurrentPresetName ("Before");
    processor.drive = 7.0;
    for (const char* name : { "x.qvpreset", "big.qvpreset", "pipe.qvpreset", "y.qvpreset" })
    {
        processor.setCurrentPresetName ("Before");
        browser.openPresetFile (folder.root.getChildFile (name));
        EXPECT_EQ (processor.getCurrentPresetName(), "Error Loading Preset") << name;
        EXPECT_EQ (processor.drive, 7.0);
        EXPECT_EQ (processor.loads, 0);
    }
}

TEST (UserInterfaceLanguage, localeVariables)
{
    const struct { const char* lcAll; const char* lcMessages; const char* lang; const char* expected; } cases[] = {
        { nullptr, nullptr, "de_DE.UTF-8", "de" },
        { nullptr, nullptr, "C", "en" },
        { nullptr, nullptr, "POSIX", "en" },
        { nullptr, nullptr, nullptr, "en" },
        { "", "", "", "en" },
        { nullptr, nullptr, "pt_BR@euro", "pt" },
        { nullptr, nullptr, "fr.UTF-8", "fr" },
        { "it_IT.UTF-8", nullptr, "de_DE.UTF-8", "it" },
        { "", "es_ES", "de_DE", "es" },
        { "C.UTF-8", nullptr, "de_DE", "en" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Platform::languageFromLocale (c.lcAll, c.lcMessages, c.lang), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
}
