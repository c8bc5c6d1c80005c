// The preset browser's library: the tree of the preset folder, the flat preset list, the name
// cache and the favourites.
#include "presets/qv_PresetManager.h"

#include "plugin/PresetScan.h"
#include "plugin/SafeXml.h"
#include "presets/qv_PresetManagerColumn.h"

namespace
{
const juce::Identifier nameProperty ("name"), pathProperty ("path"), indexProperty ("index");

// A stored relative path that names a place inside the root, never outside it.
bool staysInside (const juce::File& root, const juce::String& relative)
{
    if (relative.isEmpty() || juce::File::isAbsolutePath (relative))
        return false;

    for (const auto& part : juce::StringArray::fromTokens (relative, "/", ""))
        if (part == "..")
            return false;

    return root.getChildFile (relative).isAChildOf (root);
}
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

    const bool loaded = restorePresetCache();
    scanBrowserFolder (rootFolder, presetTree, PresetScan::presetDepth);
    if (! loaded && ! presetCache.empty())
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
            auto cached = presetCache.find (relative);
            if (cached == presetCache.end())
            {
                const auto [name, type] = presetInfoOfFile (file);
                cached = presetCache.insert_or_assign (relative, PresetCacheEntry { name, type }).first;
            }

            parent.appendChild (makeBrowserNode (cached->second.displayName, fullPath, cached->second.nodeType, scanCounter), nullptr);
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
        name = xml->hasAttribute ("presetName") ? xml->getStringAttribute ("presetName") : xml->getStringAttribute ("PresetName");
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

bool qv_PresetManager::restorePresetCache()
{
    presetCacheFile = rootFolder.getChildFile ("preset_info.xml");
    if (rootFolder == juce::File() || ! presetCacheFile.existsAsFile())
        return false;

    const auto xml = SafeXml::parseFile (presetCacheFile);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PresetCache"))
        return false;

    const int fileCount = xml->hasAttribute ("fileCount") ? SafeXml::readInteger (xml->getStringAttribute ("fileCount")) : -1;
    if (fileCount != countPresetFiles (rootFolder))
        return false;

    presetCache.clear();
    for (auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("Preset"))
            continue;

        const int type = child->hasAttribute ("type") ? SafeXml::readInteger (child->getStringAttribute ("type")) : presetNode;
        presetCache.insert_or_assign (child->getStringAttribute ("path"), PresetCacheEntry { child->getStringAttribute ("name"), type });
    }
    return true;
}

void qv_PresetManager::savePresetCache()
{
    juce::XmlElement xml ("PresetCache");
    xml.setAttribute ("version", "1");
    xml.setAttribute ("pluginName", processor.getName());
    xml.setAttribute ("fileCount", (int) presetCache.size());

    for (const auto& [path, entry] : presetCache)
    {
        auto* child = xml.createNewChildElement ("Preset");
        child->setAttribute ("path", path);
        child->setAttribute ("name", entry.displayName);
        child->setAttribute ("type", entry.nodeType);
    }

    if (presetCacheFile != juce::File())
        xml.writeTo (presetCacheFile, SafeXml::documentFormat());
}

int qv_PresetManager::countPresetFiles (const juce::File& root)
{
    return PresetScan::countPresetFiles (root);
}

void qv_PresetManager::loadFavourites()
{
    favourites.clearQuick();
    if (favouritesFile == juce::File() || ! favouritesFile.existsAsFile())
        return;

    const auto xml = SafeXml::parseFile (favouritesFile);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("Favorites"))
        return;

    bool droppedUnsafe = false;
    for (auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("Favorite"))
            continue;

        const auto path = child->getStringAttribute ("path");
        if (path.isEmpty())
            continue;

        // An entry that leads out of the preset root is never followed.
        if (staysInside (rootFolder, path))
            favourites.add (path);
        else
            droppedUnsafe = true;
    }

    const auto before = favourites;
    pruneFavourites();
    if (droppedUnsafe && favourites == before)
        saveFavourites();
}

void qv_PresetManager::pruneFavourites()
{
    juce::StringArray kept;
    for (const auto& relative : favourites)
        if (rootFolder.getChildFile (relative).existsAsFile())
            kept.add (relative);

    if (kept.size() != favourites.size())
    {
        favourites = kept;
        saveFavourites();
    }
}

void qv_PresetManager::saveFavourites()
{
    juce::XmlElement xml ("Favorites");
    xml.setAttribute ("version", "1.0");
    for (const auto& relative : favourites)
        xml.createNewChildElement ("Favorite")->setAttribute ("path", relative);

    if (favouritesFile != juce::File())
        xml.writeTo (favouritesFile, SafeXml::documentFormat());
}

void qv_PresetManager::toggleFavourite (const juce::String& path)
{
    // Favourites are stored relative to the root; a file outside it could never be read back.
    if (! juce::File (path).isAChildOf (rootFolder))
        return;

    const auto relative = juce::File (path).getRelativePathFrom (rootFolder);
    if (favourites.contains (relative))
        favourites.removeString (relative);
    else
        favourites.add (relative);
    saveFavourites();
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

        const auto file = rootFolder.getChildFile (relative);
        if (! file.existsAsFile() || ! PresetScan::hasPresetExtension (file))
            continue;

        juce::String name;
        int type = presetNode;
        if (auto cached = presetCache.find (relative); cached != presetCache.end())
        {
            name = cached->second.displayName;
            type = cached->second.nodeType;
        }
        else
        {
            std::tie (name, type) = presetInfoOfFile (file);
            if (PresetScan::isPresetFile (file) && SafeXml::parseFile (file) != nullptr)
                presetCache.insert_or_assign (relative, PresetCacheEntry { name, type });
        }

        if (name.isNotEmpty())
            node.appendChild (makeBrowserNode (name, file.getFullPathName(), type, -1), nullptr);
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
