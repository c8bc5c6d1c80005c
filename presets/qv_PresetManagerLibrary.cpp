// The preset browser's library: the tree of the preset folder, the flat preset list, the name
// cache and the favourites.
#include "presets/qv_PresetManager.h"

#include "plugin/Favourites.h"
#include "plugin/FileLock.h"
#include "plugin/PresetScan.h"
#include "plugin/SafeFile.h"
#include "plugin/SafeXml.h"
#include "presets/qv_PresetManagerColumn.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
const juce::Identifier nameProperty ("name"), pathProperty ("path"), indexProperty ("index");
} // namespace

void qv_PresetManager::rescanPresets()
{
    const auto currentName = processor.getCurrentPresetName();

    scanCounter = 0;
    flatPresetList.clearQuick();

    {
        const juce::ScopedLock lock (columnLock);
        columns.clear();
    }

    presetTree = makeBrowserNode ("Presets", {}, rootNode, -1);
    loadFavourites();

    if (! favourites.isEmpty())
        presetTree.appendChild (juce::ValueTree (presetNodeTypes[favouritesNode], { { nameProperty, "Favorites" }, { pathProperty, juce::String() } }), nullptr);

    // The cache file is read again only when it changed since this browser last read or wrote it.
    if (presetCache.empty() || SafeFile::stampOf (SafeFile::childOf (rootFolder, "preset_info.xml")) != presetCacheStamp)
        restorePresetCache();

    presetCacheChanged = false;
    presetFilesRead = 0;
    ++scanNumber;
    scanBrowserFolder (rootFolder, presetTree, PresetScan::presetDepth);

    // Entries of presets the scan no longer finds (deleted, moved, renamed) are dropped.
    for (auto it = presetCache.begin(); it != presetCache.end();)
    {
        if (it->second.scan != scanNumber)
        {
            it = presetCache.erase (it);
            presetCacheChanged = true;
        }
        else
        {
            ++it;
        }
    }
    if (presetCacheChanged)
        savePresetCache();

    // The processor's program list is this flat list, so the same index names the same file.
    if (rootFolder == processor.getPresetFolder())
        processor.setPresetFiles (flatPresetList);

    addColumn (presetTree, 0);
    processor.currentProgram = findPresetIndex (currentName + ".qvpreset");
}

juce::ValueTree qv_PresetManager::makeBrowserNode (const juce::String& name, const juce::String& path, int type, int index)
{
    return juce::ValueTree (presetNodeTypes[type], { { nameProperty, name }, { pathProperty, path }, { indexProperty, index } });
}

void qv_PresetManager::scanBrowserFolder (const juce::File& folder, juce::ValueTree parent, int depth)
{
    // The same listing as the processor's program list (PresetScan), so both orders are one.
    for (const auto& entry : PresetScan::listFolder (folder))
    {
        const auto& file = entry.file;
        const auto fullPath = file.getFullPathName();

        if (entry.isFolder)
        {
            auto node = makeBrowserNode (file.getFileName(), fullPath, folderNode, -1);
            if (depth > 0)
                scanBrowserFolder (file, node, depth - 1);
            parent.appendChild (node, nullptr);
        }
        else if (PresetScan::hasPresetExtension (file))
        {
            const auto relative = file.getRelativePathFrom (rootFolder);
            const auto& info = presetInfoOf (file, relative, entry.stamp);

            parent.appendChild (makeBrowserNode (info.displayName, fullPath, info.nodeType, scanCounter), nullptr);
            flatPresetList.add (fullPath);
            ++scanCounter;
        }
    }
}

std::pair<juce::String, int> qv_PresetManager::presetInfoOfFile (const juce::File& file) const
{
    const auto xml = PresetScan::isPresetFile (file) ? SafeXml::parseFile (file) : nullptr;
    if (xml == nullptr)
        return { {}, presetNode };

    const auto product = processor.getName();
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

const qv_PresetManager::PresetCacheEntry& qv_PresetManager::presetInfoOf (const juce::File& file, const juce::String& relative,
                                                                         const SafeFile::Stamp& stamp)
{
    auto cached = presetCache.find (relative);
    if (cached != presetCache.end() && stamp.kind == SafeFile::Kind::file && cached->second.fileSize == stamp.size
        && cached->second.modified == stamp.modified)
    {
        cached->second.scan = scanNumber;
        return cached->second;
    }

    const auto [name, type] = presetInfoOfFile (file);
    ++presetFilesRead;
    presetCacheChanged = true;
    return presetCache.insert_or_assign (relative, PresetCacheEntry { name, type, stamp.size, stamp.modified, scanNumber }).first->second;
}

bool qv_PresetManager::restorePresetCache()
{
    presetCacheFile = SafeFile::childOf (rootFolder, "preset_info.xml");
    presetCacheStamp = SafeFile::stampOf (presetCacheFile);
    if (presetCacheStamp.kind != SafeFile::Kind::file)
        return false;

    const auto xml = SafeXml::parseFile (presetCacheFile, SafeFile::Links::refuse, maximumPresetCacheBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PresetCache"))
        return false;

    // Each entry vouches only for a file of its size and time (checked by the scan), so a stale
    // or forged cache can name no preset whose file says otherwise.
    static const juce::Identifier pathAttribute ("path"), nameAttribute ("name"), typeAttribute ("type"), sizeAttribute ("size"),
        timeAttribute ("time");
    presetCache.clear();
    for (auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("Preset") || ! child->hasAttribute (sizeAttribute) || ! child->hasAttribute (timeAttribute))
            continue;

        const int type = child->hasAttribute (typeAttribute) ? SafeXml::readInteger (child->getStringAttribute (typeAttribute)) : presetNode;
        // Only the two kinds a preset row can be; an entry claiming another is read afresh.
        if (type != presetNode && type != sampleNode)
            continue;
        presetCache.insert_or_assign (child->getStringAttribute (pathAttribute),
                                      PresetCacheEntry { child->getStringAttribute (nameAttribute), type,
                                                         child->getStringAttribute (sizeAttribute).getLargeIntValue(),
                                                         child->getStringAttribute (timeAttribute).getLargeIntValue(), 0 });
    }
    return true;
}

namespace
{
bool isValidText (const juce::String& text)
{
    return juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}
} // namespace

void qv_PresetManager::savePresetCache()
{
    // Names that are no valid text or very long are left out (those presets are read from their
    // files); so are the last entries of a cache that would outgrow what the reader takes.
    std::vector<const std::pair<const juce::String, PresetCacheEntry>*> kept;
    kept.reserve (presetCache.size());
    for (const auto& item : presetCache)
        if (isValidText (item.first) && isValidText (item.second.displayName)
            && item.second.displayName.length() <= maximumCachedNameLength && item.second.fileSize >= 0)
            kept.push_back (&item);

    auto documentOf = [this] (const std::vector<const std::pair<const juce::String, PresetCacheEntry>*>& entries)
    {
        juce::XmlElement xml ("PresetCache");
        xml.setAttribute ("version", "1");
        xml.setAttribute ("pluginName", processor.getName());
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
    while (text.getNumBytesAsUTF8() > maximumPresetCacheBytes && ! kept.empty())
    {
        kept.resize (kept.size() - juce::jmax ((size_t) 1, kept.size() / 10));
        text = documentOf (kept);
    }

    // A folder, link or pipe at the cache's name is left alone; the cache is only a shortcut.
    presetCacheFile = SafeFile::childOf (rootFolder, "preset_info.xml");
    if (presetCacheFile != juce::File() && SafeXml::isAcceptable (text, maximumPresetCacheBytes)
        && SafeFile::replaceWithText (presetCacheFile, text).wasOk())
        presetCacheStamp = SafeFile::stampOf (presetCacheFile);
}

int qv_PresetManager::countPresetFiles (const juce::File& root)
{
    return PresetScan::countPresetFiles (root);
}

namespace
{
// Whether the text reads back as exactly this list: what is written can always be read.
bool readsBackAs (const juce::String& text, const juce::StringArray& list)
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

void qv_PresetManager::loadFavourites()
{
    int droppedUnsafe = 0;
    juce::String unusable;
    favourites = Favourites::read (rootFolder, favouritesFile, droppedUnsafe, unusable);
    if (unusable.isNotEmpty())
    {
        setStatus (juce::Result::fail (unusable));
        return;
    }

    const auto before = favourites;
    pruneFavourites();
    if (droppedUnsafe > 0 && favourites == before)
        updateFavourites ([] (juce::StringArray&) {});
}

void qv_PresetManager::pruneFavourites()
{
    auto isGone = [this] (const juce::String& relative)
    {
        return ! SafeFile::isRegularFile (SafeFile::descendantOf (rootFolder, relative));
    };

    if (std::any_of (favourites.begin(), favourites.end(), isGone))
        updateFavourites ([&isGone] (juce::StringArray& list)
        {
            juce::StringArray kept;
            for (const auto& relative : list)
                if (! isGone (relative))
                    kept.add (relative);
            list = kept;
        });
}

void qv_PresetManager::saveFavourites()
{
    // A folder, link or pipe at the favourites' name is left alone, and the user told.
    const auto written = favouritesFile == juce::File()
                             ? juce::Result::fail ("Favourites cannot be kept: there is no preset folder.")
                             : SafeFile::replaceWithText (favouritesFile, Favourites::text (favourites));
    if (written.failed())
        setStatus (juce::Result::fail ("Favourites could not be saved: " + written.getErrorMessage()));
}

bool qv_PresetManager::updateFavourites (const std::function<void (juce::StringArray&)>& change)
{
    // Read, changed and replaced under the library's lock, so a star another browser (in this
    // process or another) added meanwhile is kept, never overwritten.
    const FileLock lock (SafeFile::childOf (rootFolder, FileLock::libraryLockName), FileLock::libraryLockWaitMilliseconds);

    int droppedUnsafe = 0;
    juce::String unusable;
    auto list = Favourites::read (rootFolder, favouritesFile, droppedUnsafe, unusable);
    if (unusable.isNotEmpty())
    {
        setStatus (juce::Result::fail (unusable));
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
    if (! readsBackAs (text, list))
    {
        setStatus (juce::Result::fail ("This favourite cannot be stored: its file name is not valid text, or there are too many favourites."));
        favourites = onDisk;
        return false;
    }

    const auto written = favouritesFile == juce::File()
                             ? juce::Result::fail ("there is no preset folder.")
                             : SafeFile::replaceWithText (favouritesFile, text);
    if (written.failed())
    {
        setStatus (juce::Result::fail ("Favourites could not be saved: " + written.getErrorMessage()));
        favourites = onDisk;
        return false;
    }

    favourites = list;
    return true;
}

void qv_PresetManager::toggleFavourite (const juce::String& path)
{
    // Favourites are stored relative to the root; a file outside it could never be read back.
    if (! juce::File (path).isAChildOf (rootFolder))
        return;

    // A star is only added for a file the stored path finds again: a file name that is not valid
    // text comes back from the listing as another name.
    const auto relative = juce::File (path).getRelativePathFrom (rootFolder);
    const bool findable = PresetScan::isPresetFile (SafeFile::descendantOf (rootFolder, relative));
    bool refused = false;
    updateFavourites ([&] (juce::StringArray& list)
    {
        if (list.contains (relative))
            list.removeString (relative);
        else if (findable)
            list.add (relative);
        else
            refused = true;
    });
    if (refused)
        setStatus (juce::Result::fail ("This preset cannot be a favourite: its file name cannot be stored."));
}

void qv_PresetManager::toggleFavouriteAndRefresh (const juce::String& path)
{
    const auto openFolders = getSelectedNames();
    const auto chosen = selectedPath;
    const auto current = getCurrentPresetPath();

    toggleFavourite (path);
    rescanPresets();
    // The rebuild finds the current preset by its name; a star changes which preset is current
    // only when the file is gone.
    if (current.isNotEmpty() && flatPresetList.contains (current))
        processor.currentProgram = flatPresetList.indexOf (current);
    resized();
    selectByNames (openFolders);

    // The chosen preset row is chosen again; its preset is loaded already.
    for (int k = getNumColumns() - 1; k >= 0 && chosen.isNotEmpty(); --k)
    {
        auto* column = getColumn (k);
        int row = -1;
        for (int r = 0; column != nullptr && r < column->getNumRows() && row < 0; ++r)
            if (column->getRowNode (r).getProperty ("path").toString() == chosen)
                row = r;
        if (row < 0)
            continue;
        isRevealing = true;
        column->selectRowAndOpen (row);
        isRevealing = false;
        break;
    }
    selectedPath = chosen;
    repaint();
}

bool qv_PresetManager::isFavourite (const juce::String& path) const
{
    return path.isNotEmpty() && favourites.contains (juce::File (path).getRelativePathFrom (rootFolder));
}

juce::ValueTree qv_PresetManager::buildFavouritesNode()
{
    juce::ValueTree node (presetNodeTypes[favouritesNode], { { nameProperty, "Favorites" }, { pathProperty, juce::String() } });

    for (const auto& relative : favourites)
    {
        if (relative.isEmpty())
            continue;

        // Only what the folder's own rows would show: no links, no hidden files, no deeper.
        const auto file = SafeFile::descendantOf (rootFolder, relative);
        if (! PresetScan::isListedPreset (rootFolder, file))
            continue;

        const auto& info = presetInfoOf (file, relative, SafeFile::stampOf (file));
        if (info.displayName.isNotEmpty())
            node.appendChild (makeBrowserNode (info.displayName, file.getFullPathName(), info.nodeType, -1), nullptr);
    }

    return node;
}

int qv_PresetManager::findPresetIndex (const juce::String& fileName) const
{
    for (int i = 0; i < flatPresetList.size(); ++i)
        if (juce::File (flatPresetList[i]).getFileName() == fileName)
            return i;
    return -1;
}
