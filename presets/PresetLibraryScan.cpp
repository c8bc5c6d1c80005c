#include "presets/PresetLibraryScan.h"

#include "plugin/Favourites.h"
#include "plugin/FileLock.h"
#include "plugin/PresetScan.h"
#include "plugin/SafeXml.h"

#include <algorithm>
#include <vector>

const juce::StringArray PresetLibraryScan::nodeTypes { "Root", "Folder", "Preset", "Sample", "Favorites" };

namespace
{
const juce::Identifier scanNameId ("name"), scanPathId ("path"), scanIndexId ("index");

bool isCacheableText (const juce::String& text)
{
    return juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}

size_t tagCount (const juce::MemoryBlock& data)
{
    size_t count = 0;
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto* end = bytes + data.getSize();
    for (auto* p = bytes; (p = static_cast<const char*> (std::memchr (p, '<', (size_t) (end - p)))) != nullptr; ++p)
        ++count;
    return count;
}

// Whether the text reads back as exactly this list: what is written can always be read.
bool favouritesReadBackAs (const juce::String& text, const juce::StringArray& list)
{
    const auto xml = SafeXml::parse (text, SafeXml::maximumLibraryFileBytes);
    if (xml == nullptr)
        return false;

    // Compared byte for byte: JUCE's comparison decodes both sides, and a name that is not valid
    // UTF-8 decodes like the different name it is written as.
    int i = 0;
    for (auto* child : xml->getChildIterator())
    {
        if (i >= list.size())
            return false;
        const auto back = child->getStringAttribute ("path");
        const auto& wanted = list.getReference (i++);
        if (back.getNumBytesAsUTF8() != wanted.getNumBytesAsUTF8()
            || std::memcmp (back.toRawUTF8(), wanted.toRawUTF8(), back.getNumBytesAsUTF8()) != 0)
            return false;
    }
    return i == list.size();
}
} // namespace

PresetLibraryScan::PresetLibraryScan (const juce::File& rootFolder, const juce::String& product)
    : root (rootFolder), productName (product)
{
}

bool PresetLibraryScan::run (PresetJob::Context* context)
{
    tree = makeNode ("Presets", {}, rootNode, -1);
    flatPresetList.clearQuick();
    loadFavourites();

    if (! favourites.isEmpty())
        tree.appendChild (juce::ValueTree (nodeTypes[favouritesNode], { { scanNameId, "Favorites" }, { scanPathId, juce::String() } }), nullptr);

    // The cache file is read again only when it changed since this browser last read or wrote it.
    if (cache.empty() || SafeFile::stampOf (SafeFile::childOf (root, cacheFileName)) != cacheStamp)
        restoreCache();

    cacheChanged = false;
    filesRead = 0;
    ++scanNumber;
    if (! scanFolder (root, {}, tree, PresetScan::presetDepth, context))
        return false;

    favouritesTree = buildFavouritesNode();
    listChanged = flatPresetList != previousList;

    // Entries of presets the scan no longer finds (deleted, moved, renamed) are dropped.
    for (auto it = cache.begin(); it != cache.end();)
    {
        if (it->second.scan != scanNumber)
        {
            it = cache.erase (it);
            cacheChanged = true;
        }
        else
        {
            ++it;
        }
    }
    if (context != nullptr && context->shouldStop())
        return false;
    if (cacheChanged)
        saveCache();
    if (handList)
        handList (flatPresetList, listChanged);
    return true;
}

juce::ValueTree PresetLibraryScan::makeNode (const juce::String& name, const juce::String& path, int type, int index)
{
    return juce::ValueTree (nodeTypes[type], { { scanNameId, name }, { scanPathId, path }, { scanIndexId, index } });
}

bool PresetLibraryScan::scanFolder (const juce::File& folder, const juce::String& relativeFolder, juce::ValueTree parent, int depth,
                                    PresetJob::Context* context)
{
    // Paths relative to the root are built on the way down: JUCE's getRelativePathFrom asks the
    // file system about the root at every call.
    // The same listing as the processor's program list (PresetScan), so both orders are one.
    for (const auto& entry : PresetScan::listFolder (folder))
    {
        if (context != nullptr && context->shouldStop())
            return false;

        const auto& file = entry.file;
        const auto& fullPath = file.getFullPathName();
        const auto name = file.getFileName();
        const auto relative = relativeFolder.isEmpty() ? name : relativeFolder + "/" + name;

        if (entry.isFolder)
        {
            auto node = makeNode (name, fullPath, folderNode, -1);
            if (depth > 0 && ! scanFolder (file, relative, node, depth - 1, context))
                return false;
            parent.appendChild (node, nullptr);
        }
        else if (PresetScan::hasPresetExtension (name))
        {
            auto& info = presetInfoOf (file, relative, entry.stamp);
            info.index = flatPresetList.size();

            parent.appendChild (makeNode (info.displayName, fullPath, info.nodeType, info.index), nullptr);
            flatPresetList.add (fullPath);
            if (context != nullptr && expectedPresets > 0)
                context->setProgress ((double) flatPresetList.size() / (double) expectedPresets);
        }
    }
    return true;
}

std::pair<juce::String, int> PresetLibraryScan::presetInfoOfFile (const juce::File& file, const juce::String& product)
{
    const auto xml = PresetScan::isPresetFile (file) ? SafeXml::parseFile (file) : nullptr;
    if (xml == nullptr)
        return { {}, presetNode };

    juce::String name;
    if (product == "Lumbrix 2" || product == "Gorsewind")
    {
        for (auto* child : xml->getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("PluginState"))
            {
                name = child->getStringAttribute ("PresetName");
                break;
            }
    }
    else
    {
        name = PresetScan::presetNameAttribute (*xml);
    }

    int type = presetNode;
    if (xml->hasAttribute ("Sample"))
    {
        type = sampleNode;
    }
    else if (product == "Dunfrey")
    {
        for (auto* child : xml->getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("AudioData"))
            {
                type = child->getNumAttributes() > 0 ? sampleNode : presetNode;
                break;
            }
    }

    return { name, type };
}

PresetLibraryScan::CacheEntry& PresetLibraryScan::presetInfoOf (const juce::File& file, const juce::String& relative,
                                                                     const SafeFile::Stamp& stamp)
{
    auto cached = cache.find (relative);
    if (cached != cache.end() && stamp.kind == SafeFile::Kind::file && cached->second.fileSize == stamp.size
        && cached->second.modified == stamp.modified)
    {
        cached->second.scan = scanNumber;
        return cached->second;
    }

    const auto [name, type] = readPresetFile ? readPresetFile (file) : presetInfoOfFile (file, productName);
    ++filesRead;
    cacheChanged = true;
    return cache.insert_or_assign (relative, CacheEntry { name, type, stamp.size, stamp.modified, scanNumber }).first->second;
}

bool PresetLibraryScan::restoreCache()
{
    const auto file = SafeFile::childOf (root, cacheFileName);
    cacheStamp = SafeFile::stampOf (file);
    if (cacheStamp.kind != SafeFile::Kind::file)
        return false;

    // More entries than the writer writes is no cache of ours: refused before it is parsed (every
    // element starts with a '<'; names and paths hold theirs escaped).
    juce::MemoryBlock data;
    if (! SafeFile::readRegularFile (file, maximumCacheBytes, data, SafeFile::Links::refuse)
        || tagCount (data) > (size_t) (maximumCachedPresets + cacheTagsBesideEntries))
        return false;

    const auto xml = SafeXml::parseFileData (data, maximumCacheBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PresetCache"))
        return false;

    // Each entry vouches only for a file of its size and time (checked by the scan), so a stale
    // or forged cache can name no preset whose file says otherwise.
    static const juce::Identifier pathAttribute ("path"), nameAttribute ("name"), typeAttribute ("type"), sizeAttribute ("size"),
        timeAttribute ("time");
    cache.clear();
    for (auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("Preset") || ! child->hasAttribute (sizeAttribute) || ! child->hasAttribute (timeAttribute))
            continue;

        const int type = child->hasAttribute (typeAttribute) ? SafeXml::readInteger (child->getStringAttribute (typeAttribute)) : presetNode;
        // Only the two kinds a preset row can be; an entry claiming another is read afresh.
        if (type != presetNode && type != sampleNode)
            continue;
        cache.insert_or_assign (child->getStringAttribute (pathAttribute),
                                CacheEntry { child->getStringAttribute (nameAttribute), type,
                                             child->getStringAttribute (sizeAttribute).getLargeIntValue(),
                                             child->getStringAttribute (timeAttribute).getLargeIntValue(), 0 });
    }
    return true;
}

void PresetLibraryScan::saveCache()
{
    // Names that are no valid text or very long are left out (those presets are read from their
    // files); so are the last entries of a cache that would outgrow what the reader takes.
    std::vector<const std::pair<const juce::String, CacheEntry>*> kept;
    kept.reserve (juce::jmin (cache.size(), (size_t) maximumCachedPresets));
    for (const auto& item : cache)
        if (kept.size() < (size_t) maximumCachedPresets && isCacheableText (item.first) && isCacheableText (item.second.displayName)
            && item.second.displayName.length() <= maximumCachedNameLength && item.second.fileSize >= 0)
            kept.push_back (&item);

    auto documentOf = [this] (const std::vector<const std::pair<const juce::String, CacheEntry>*>& entries)
    {
        juce::XmlElement xml ("PresetCache");
        xml.setAttribute ("version", "1");
        xml.setAttribute ("pluginName", productName);
        xml.setAttribute ("fileCount", (int) entries.size());

        // Put in from the last to the first: adding at the end walks the whole list each time.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        {
            auto* child = new juce::XmlElement ("Preset");
            child->setAttribute ("path", (*it)->first);
            child->setAttribute ("name", (*it)->second.displayName);
            child->setAttribute ("type", (*it)->second.nodeType);
            child->setAttribute ("size", juce::String ((*it)->second.fileSize));
            child->setAttribute ("time", juce::String ((*it)->second.modified));
            xml.prependChildElement (child);
        }
        return SafeXml::toDocumentText (xml);
    };

    auto text = documentOf (kept);
    while (text.getNumBytesAsUTF8() > maximumCacheBytes && ! kept.empty())
    {
        kept.resize (kept.size() - juce::jmax ((size_t) 1, kept.size() / 10));
        text = documentOf (kept);
    }

    // A folder, link or pipe at the cache's name is left alone; the cache is only a shortcut.
    const auto file = SafeFile::childOf (root, cacheFileName);
    if (file != juce::File() && SafeXml::isAcceptable (text, maximumCacheBytes) && SafeFile::replaceWithText (file, text).wasOk())
        cacheStamp = SafeFile::stampOf (file);
}

juce::ValueTree PresetLibraryScan::buildFavouritesNode()
{
    juce::ValueTree node (nodeTypes[favouritesNode], { { scanNameId, "Favorites" }, { scanPathId, juce::String() } });

    // Each row carries its preset's index, which the scan noted in the preset's cache entry.
    for (const auto& relative : favourites)
    {
        if (relative.isEmpty())
            continue;

        // Only what the folder's own rows would show: no links, no hidden files, no deeper.
        const auto file = SafeFile::descendantOf (root, relative);
        if (! PresetScan::isListedPreset (root, file))
            continue;

        const auto& info = presetInfoOf (file, relative, SafeFile::stampOf (file));
        if (info.displayName.isNotEmpty())
        {
            const auto& path = file.getFullPathName();
            const bool indexed = info.index >= 0 && info.index < flatPresetList.size() && flatPresetList.getReference (info.index) == path;
            node.appendChild (makeNode (info.displayName, path, info.nodeType, indexed ? info.index : -1), nullptr);
        }
    }

    return node;
}

void PresetLibraryScan::loadFavourites()
{
    int droppedUnsafe = 0;
    favouritesProblem.clear();
    favourites = Favourites::read (root, SafeFile::childOf (root, Favourites::fileName), droppedUnsafe, favouritesProblem);
    if (favouritesProblem.isNotEmpty())
        return;

    const auto before = favourites;
    pruneFavourites();
    if (droppedUnsafe > 0 && favourites == before)
        updateFavourites (root, [] (juce::StringArray&) {}, favourites, favouritesProblem);
}

void PresetLibraryScan::pruneFavourites()
{
    auto isGone = [this] (const juce::String& relative)
    {
        return ! SafeFile::isRegularFile (SafeFile::descendantOf (root, relative));
    };

    if (std::any_of (favourites.begin(), favourites.end(), isGone))
        updateFavourites (root, [&isGone] (juce::StringArray& list)
        {
            juce::StringArray kept;
            for (const auto& relative : list)
                if (! isGone (relative))
                    kept.add (relative);
            list = kept;
        }, favourites, favouritesProblem);
}

bool PresetLibraryScan::updateFavourites (const juce::File& root, const std::function<void (juce::StringArray&)>& change,
                                          juce::StringArray& favourites, juce::String& problem)
{
    // Read, changed and replaced under the library's lock, so a star another browser (in this
    // process or another) added meanwhile is kept, never overwritten.
    const FileLock lock (SafeFile::childOf (root, FileLock::libraryLockName), FileLock::libraryLockWaitMilliseconds);
    const auto favouritesFile = SafeFile::childOf (root, Favourites::fileName);

    int droppedUnsafe = 0;
    juce::String unusable;
    auto list = Favourites::read (root, favouritesFile, droppedUnsafe, unusable);
    if (unusable.isNotEmpty())
    {
        problem = unusable;
        return false;
    }

    const auto onDisk = list;
    change (list);
    if (list == onDisk && droppedUnsafe == 0)
    {
        favourites = list;
        return true;
    }

    // What cannot be read back exactly is not written: a name that is no valid text, or more
    // favourites than the reader takes.
    const auto text = Favourites::text (list);
    if (! favouritesReadBackAs (text, list))
    {
        problem = "This favourite cannot be stored: its file name is not valid text, or there are too many favourites.";
        favourites = onDisk;
        return false;
    }

    const auto written = favouritesFile == juce::File() ? juce::Result::fail ("there is no preset folder.")
                                                        : SafeFile::replaceWithText (favouritesFile, text);
    if (written.failed())
    {
        problem = "Favourites could not be saved: " + written.getErrorMessage();
        favourites = onDisk;
        return false;
    }

    favourites = list;
    return true;
}
