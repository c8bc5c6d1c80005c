// The name cache (preset_info.xml) spares reading every preset at every open, and is trusted
// only for files whose size and time it recorded: a stale or forged cache names no row.
#include "presets/FakeProcessor.h"
#include "presets/JobSteps.h"

#include "plugin/SafeFile.h"
#include "presets/qv_PresetManager.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
struct NameCache : ::testing::Test
{
    NameCache() { processor.setPresetFolder (folder.root); }

    std::unique_ptr<qv_PresetManager> browser() { return JobSteps::openScanned (processor, folder.root); }

    // The row of a preset file in the tree, found by its full path at any depth.
    static juce::ValueTree rowOf (const juce::ValueTree& node, const juce::File& file)
    {
        for (const auto& child : node)
        {
            if (child.getProperty ("path").toString() == file.getFullPathName())
                return child;
            if (auto found = rowOf (child, file); found.isValid())
                return found;
        }
        return {};
    }

    void writeCache (const juce::String& entries) const
    {
        ASSERT_TRUE (folder.root.getChildFile ("preset_info.xml").replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PresetCache version=\"1\" pluginName=\"Vellomar\" fileCount=\"1\">"
            + entries + "</PresetCache>\r\n"));
    }

    // Sets a file's modification time to a whole second, ns 0 (as a copy that keeps times does).
    static void setTime (const juce::File& file, time_t seconds)
    {
        const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
        ASSERT_EQ (utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
    }

    TempFolder folder;
    FakeProcessor processor;
};

juce::String cacheEntryText (const juce::String& path, const juce::String& name, int type, juce::int64 size, juce::int64 time)
{
    return "<Preset path=\"" + path + "\" name=\"" + name + "\" type=\"" + juce::String (type) + "\" size=\"" + juce::String (size)
         + "\" time=\"" + juce::String (time) + "\"/>";
}
} // namespace

TEST_F (NameCache, anEntryIsBelievedOnlyWhileItsFileHasTheRecordedSizeAndTime)
{
    const auto mine = folder.preset ("User/Mine.qvpreset", "Mine");
    const auto other = folder.preset ("User/Other.qvpreset", "Other");
    const auto stamp = SafeFile::stampOf (mine);
    const auto otherStamp = SafeFile::stampOf (other);

    const struct { const char* label; juce::String cache; const char* name; const char* kind; } cases[] = {
        { "size and time match: believed", cacheEntryText ("User/Mine.qvpreset", "Cached", 3, stamp.size, stamp.modified), "Cached", "Sample" },
        { "no size or time (an old or forged cache)", "<Preset path=\"User/Mine.qvpreset\" name=\"Spoofed\" type=\"3\"/>", "Mine", "Preset" },
        { "another size", cacheEntryText ("User/Mine.qvpreset", "Spoofed", 3, stamp.size + 1, stamp.modified), "Mine", "Preset" },
        { "another time", cacheEntryText ("User/Mine.qvpreset", "Spoofed", 3, stamp.size, stamp.modified - 1), "Mine", "Preset" },
        { "another file's size and time", cacheEntryText ("User/Mine.qvpreset", "Spoofed", 3, otherStamp.size, otherStamp.modified + 7), "Mine", "Preset" },
        { "size only, time empty", "<Preset path=\"User/Mine.qvpreset\" name=\"Spoofed\" type=\"3\" size=\"" + juce::String (stamp.size) + "\" time=\"\"/>",
          "Mine", "Preset" },
        { "a kind no row can be", cacheEntryText ("User/Mine.qvpreset", "Spoofed", 4, stamp.size, stamp.modified), "Mine", "Preset" },
        { "a key outside the root", cacheEntryText ("../User/Mine.qvpreset", "Spoofed", 3, stamp.size, stamp.modified), "Mine", "Preset" },
    };

    for (const auto& c : cases)
    {
        writeCache (c.cache);
        auto b = browser();
        const auto row = rowOf (b->presetTree, mine);
        EXPECT_EQ (row.getProperty ("name").toString(), c.name) << c.label;
        EXPECT_EQ (row.getType().toString(), c.kind) << c.label;
        EXPECT_EQ (rowOf (b->presetTree, other).getProperty ("name").toString(), "Other") << c.label;
    }
}

TEST_F (NameCache, anOpenOrARescanReadsOnlyTheFilesThatChanged)
{
    for (int i = 0; i < 40; ++i)
        folder.preset ("Bank/Preset " + juce::String (i) + ".qvpreset", "Preset " + juce::String (i));
    const auto changed = folder.root.getChildFile ("Bank/Preset 7.qvpreset");
    const auto touched = folder.root.getChildFile ("Bank/Preset 9.qvpreset");
    const auto gone = folder.root.getChildFile ("Bank/Preset 11.qvpreset");

    auto first = browser();
    EXPECT_EQ (first->presetFilesRead, 40);
    first->rescanPresets();
    ASSERT_TRUE (JobSteps::finishRescans (*first));
    EXPECT_EQ (first->presetFilesRead, 0) << "a rescan with nothing changed";
    EXPECT_EQ (browser()->presetFilesRead, 0) << "a new browser over the written cache";

    // A new name of the same length (same size, the time set back), the same text written
    // again (a new time), a file deleted: each is seen.
    const auto sizeBefore = changed.getSize();
    folder.preset ("Bank/Preset 7.qvpreset", "Newname7");
    ASSERT_EQ (changed.getSize(), sizeBefore);
    setTime (changed, 1000000000);
    folder.preset ("Bank/Preset 9.qvpreset", "Preset 9");
    ASSERT_TRUE (gone.deleteFile());

    auto second = browser();
    EXPECT_EQ (second->presetFilesRead, 2);
    EXPECT_EQ (rowOf (second->presetTree, changed).getProperty ("name").toString(), "Newname7");
    EXPECT_FALSE (folder.root.getChildFile ("preset_info.xml").loadFileAsString().contains ("Preset 11.qvpreset"))
        << "a deleted preset's entry is dropped";

    // The first browser's rescan sees the same changes through the cache the second one wrote.
    first->rescanPresets();
    ASSERT_TRUE (JobSteps::finishRescans (*first));
    EXPECT_EQ (first->presetFilesRead, 0);
    EXPECT_EQ (rowOf (first->presetTree, changed).getProperty ("name").toString(), "Newname7");
    EXPECT_EQ (browser()->presetFilesRead, 0);
}

TEST_F (NameCache, theReaderTakesEveryCacheTheWriterMakes)
{
    // Entries as long and as escaped as real ones get (written without their files: the writer
    // and the reader alone are tried here; the bench writes and reads 100,000).
    auto b = browser();
    constexpr int count = 3000;
    const auto longName = juce::String::repeatedString ("A & <B> \"C\" ", 20);
    for (int i = 0; i < count; ++i)
        b->presetCache.insert_or_assign ("Sound Library/Bank " + juce::String (i / 100) + "/Category/Library preset " + juce::String (i) + ".qvpreset",
                                         qv_PresetManager::PresetCacheEntry { longName + juce::String (i), 2 + i % 2, 1234 + i, 1734370000123456789 + i });
    // Left out: a name too long to cache, a kind no row can be; they are read from their files.
    b->presetCache.insert_or_assign ("Too long.qvpreset", qv_PresetManager::PresetCacheEntry {
                                         juce::String::repeatedString ("x", qv_PresetManager::maximumCachedNameLength + 1), 2, 1, 1 });
    b->savePresetCache();
    const auto cacheFile = folder.root.getChildFile ("preset_info.xml");
    EXPECT_LE ((size_t) cacheFile.getSize(), qv_PresetManager::maximumPresetCacheBytes);

    const auto written = b->presetCache;
    b->presetCache.clear();
    ASSERT_TRUE (b->restorePresetCache());
    ASSERT_EQ ((int) b->presetCache.size(), count);
    for (const auto& [path, entry] : b->presetCache)
    {
        const auto& before = written.at (path);
        ASSERT_EQ (entry.displayName, before.displayName) << path;
        ASSERT_EQ (entry.nodeType, before.nodeType) << path;
        ASSERT_EQ (entry.fileSize, before.fileSize) << path;
        ASSERT_EQ (entry.modified, before.modified) << path;
    }
}

namespace
{
// A scan as a browser runs it, with a reader that records each preset file it parses.
struct CountedScan
{
    CountedScan (const juce::File& root, std::map<juce::String, int>& parsesOfFile) : scan (root, "Vellomar")
    {
        scan.readPresetFile = [&parsesOfFile, &scan = scan] (const juce::File& file)
        {
            ++parsesOfFile[file.getFileName()];
            return PresetLibraryScan::presetInfoOfFile (file, scan.productName);
        };
    }

    PresetLibraryScan scan;
};

juce::String parsedNames (const std::map<juce::String, int>& parsesOfFile)
{
    juce::StringArray names;
    for (const auto& [name, count] : parsesOfFile)
        names.add (name + " x" + juce::String (count));
    return names.joinIntoString (", ");
}
} // namespace

TEST_F (NameCache, aFileChangedBehindTheCachesBackIsParsedAgainAndNoOtherIs)
{
    for (int i = 0; i < 20; ++i)
        folder.preset ("Bank/P" + juce::String (i) + ".qvpreset", "P" + juce::String (i));
    folder.text ("favorites.xml", "<Favorites version=\"1.0\"><Favorite path=\"Bank/P4.qvpreset\"/></Favorites>");

    std::map<juce::String, int> parses;
    {
        CountedScan first (folder.root, parses);
        ASSERT_TRUE (first.scan.run());
        EXPECT_EQ (parses.size(), 20u) << "an empty cache: every preset is parsed, the favourite once";
        EXPECT_EQ (parses["P4.qvpreset"], 1);
    }

    // Behind the cache's back: a new name of the same size at a new time, the same text written
    // again (a new time), a longer name with the old time put back, a favourite's new name.
    const auto rewrite = [&] (const char* file, const char* name, bool keepTime)
    {
        const auto target = folder.root.getChildFile (juce::String ("Bank/") + file);
        const auto before = SafeFile::stampOf (target).modified;
        folder.preset (juce::String ("Bank/") + file, name);
        const struct timespec when = keepTime ? timespec { (time_t) (before / 1000000000), (long) (before % 1000000000) } : timespec { 1000000000, 0 };
        const struct timespec times[2] = { when, when };
        ASSERT_EQ (utimensat (AT_FDCWD, target.getFullPathName().toRawUTF8(), times, 0), 0);
        ASSERT_EQ (SafeFile::stampOf (target).modified == before, keepTime);
    };
    rewrite ("P2.qvpreset", "Q2", false);
    rewrite ("P3.qvpreset", "P3", false);
    rewrite ("P5.qvpreset", "Longer5", true);
    rewrite ("P4.qvpreset", "Q4", false);

    // A new instance reads the cache file; a rescan keeps the cache it holds: both parse only
    // the files that changed.
    parses.clear();
    CountedScan reopened (folder.root, parses);
    ASSERT_TRUE (reopened.scan.run());
    EXPECT_EQ (parsedNames (parses), "P2.qvpreset x1, P3.qvpreset x1, P4.qvpreset x1, P5.qvpreset x1");
    EXPECT_EQ (reopened.scan.cache.at ("Bank/P2.qvpreset").displayName, "Q2");
    EXPECT_EQ (reopened.scan.cache.at ("Bank/P5.qvpreset").displayName, "Longer5");
    EXPECT_EQ (reopened.scan.favouritesTree.getChild (0).getProperty ("name").toString(), "Q4");

    parses.clear();
    folder.preset ("Bank/P7.qvpreset", "Seventh");
    CountedScan rescan (folder.root, parses);
    rescan.scan.cache = std::move (reopened.scan.cache);
    rescan.scan.cacheStamp = reopened.scan.cacheStamp;
    rescan.scan.scanNumber = reopened.scan.scanNumber;
    ASSERT_TRUE (rescan.scan.run());
    EXPECT_EQ (parsedNames (parses), "P7.qvpreset x1");
    EXPECT_EQ (rescan.scan.cache.at ("Bank/P7.qvpreset").displayName, "Seventh");

    parses.clear();
    CountedScan unchanged (folder.root, parses);
    ASSERT_TRUE (unchanged.scan.run());
    EXPECT_EQ (parsedNames (parses), "");
}

TEST_F (NameCache, aCacheWithMoreEntriesThanTheWriterWritesIsRefusedBeforeItIsParsed)
{
    // Entries as short as the writer makes them, written straight out: the writer's own limit
    // on entries is what the reader holds a file to.
    const auto cacheWith = [this] (int entries)
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PresetCache version=\"1\" pluginName=\"Vellomar\" fileCount=\""
             << entries << "\">\r\n";
        for (int i = 0; i < entries; ++i)
            text << "  <Preset path=\"" << i << ".qvpreset\" name=\"\" type=\"2\" size=\"1\" time=\"1\"/>\r\n";
        text << "</PresetCache>\r\n";
        ASSERT_TRUE (folder.root.getChildFile ("preset_info.xml").replaceWithData (text.getData(), text.getDataSize()));
    };

    const struct { int entries; bool accepted; } cases[] = {
        { 100000, true },
        { PresetLibraryScan::maximumCachedPresets + 1, false },
    };
    for (const auto& c : cases)
    {
        cacheWith (c.entries);
        PresetLibraryScan scan (folder.root, "Vellomar");
        EXPECT_EQ (scan.restoreCache(), c.accepted) << c.entries;
        EXPECT_EQ (scan.cache.size(), c.accepted ? (size_t) c.entries : 0u) << c.entries;
    }
}
