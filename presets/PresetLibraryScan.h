#pragma once

#include "plugin/SafeFile.h"
#include "presets/PresetJob.h"

#include <juce_data_structures/juce_data_structures.h>
#include <cstring>
#include <functional>
#include <map>

// One rescan of the preset folder: the browser's tree, the flat preset list, the favourites and
// the name cache, made from the files alone so that it can run on a worker. The browser hands
// its cache in, and takes the cache and everything found back when the scan has ended.
class PresetLibraryScan
{
public:
    // A preset's display name and kind, read when its file had this size and time; trusted
    // only while the file still has both.
    struct CacheEntry
    {
        juce::String displayName;
        int nodeType = 2;
        juce::int64 fileSize = -1;
        juce::int64 modified = -1;
        // The rescan that last found the preset; entries no rescan finds any more are dropped.
        int scan = 0;
        // Its place in that rescan's flat list.
        int index = -1;
    };

    // Exact code-point order, compared on the UTF-8 bytes (the same order, without decoding).
    struct CodePointOrder
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept { return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0; }
    };

    using Cache = std::map<juce::String, CacheEntry, CodePointOrder>;

    enum NodeType
    {
        rootNode = 0,
        folderNode = 1,
        presetNode = 2,
        sampleNode = 3,
        favouritesNode = 4
    };
    static const juce::StringArray nodeTypes;

    // The name cache holds at most this many presets, and its file is at most this long: its
    // writer leaves out what would not fit (those presets are read from their files), and its
    // reader takes whatever the writer makes and refuses anything more before parsing it. A line
    // per preset of some 150 bytes: room for 200,000 presets either way.
    static constexpr int maximumCachedPresets = 200000;
    static constexpr size_t maximumCacheBytes = 32 * 1024 * 1024;
    // The tags the writer puts around the entries: the declaration and the root's two.
    static constexpr int cacheTagsBesideEntries = 3;
    // Longer display names are not cached (such a preset is read from its file each time).
    static constexpr int maximumCachedNameLength = 1024;
    static constexpr const char* cacheFileName = "preset_info.xml";

    PresetLibraryScan (const juce::File& root, const juce::String& productName);

    // The whole rescan; false when the context asked it to stop (what it found is then partial,
    // and the cache file is left as it was).
    bool run (PresetJob::Context* context = nullptr);

    // What goes in: the cache as the browser had it, and roughly how many presets to expect
    // (for the progress).
    Cache cache;
    SafeFile::Stamp cacheStamp;
    int scanNumber = 0;
    int expectedPresets = 0;
    // The flat list the browser showed: listChanged says whether the scan found another.
    juce::StringArray previousList;
    // Given the new flat list at the end of the scan, on the scan's thread, and whether it
    // differs from the previous one.
    std::function<void (const juce::StringArray&, bool changed)> handList;

    // What comes out.
    juce::ValueTree tree, favouritesTree;
    juce::StringArray flatPresetList, favourites;
    // Why the favourites could not be read or kept; empty when they could.
    juce::String favouritesProblem;
    // Whether the scan read any preset from its file, or the cache holds presets the scan did
    // not find: the cache file is written again.
    bool cacheChanged = false;
    bool listChanged = true;
    // How many preset files the scan read (the rest came from the cache).
    int filesRead = 0;

    // Reads a preset file's name and kind: presetInfoOfFile unless replaced (tests count the
    // files a scan parses through it).
    std::function<std::pair<juce::String, int> (const juce::File&)> readPresetFile;

    //==============================================================================
    static juce::ValueTree makeNode (const juce::String& name, const juce::String& path, int type, int index);
    static std::pair<juce::String, int> presetInfoOfFile (const juce::File& file, const juce::String& productName);
    // The name and kind of a listed preset: from the cache when its size and time still match,
    // else read from the file and cached.
    CacheEntry& presetInfoOf (const juce::File& file, const juce::String& relative, const SafeFile::Stamp& stamp);
    bool restoreCache();
    void saveCache();
    // The favourites row's children: the starred presets the folder's own rows would show.
    juce::ValueTree buildFavouritesNode();
    // Reads the favourites and drops those whose files are gone (written back under the lock).
    void loadFavourites();

    // Reads the favourites file, applies change and writes the result back, all under the
    // library's lock; false (and the reason in problem) when it could not be stored. favourites
    // becomes what the file holds afterwards.
    static bool updateFavourites (const juce::File& root, const std::function<void (juce::StringArray&)>& change,
                                  juce::StringArray& favourites, juce::String& problem);

    const juce::File root;
    const juce::String productName;

private:
    bool scanFolder (const juce::File& folder, const juce::String& relativeFolder, juce::ValueTree parent, int depth,
                     PresetJob::Context* context);
    void pruneFavourites();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLibraryScan)
};
