#include "plugin/HostPresets.h"

#include "plugin/FactoryPresets.h"
#include "plugin/Platform.h"
#include "plugin/PresetScan.h"
#include "plugin/SafeXml.h"

#include <mutex>

namespace HostPresets
{
namespace
{
const char* const stateTag = "VellomarSettings";
const char* const factoryFolder = "Factory";
} // namespace

juce::File preparedPresetRoot()
{
    // Indexing threads of one host may ask at once; the archive is unpacked by one of them.
    static std::mutex installMutex;
    const std::lock_guard<std::mutex> lock (installMutex);

    const auto root = Platform::presetRootFolder();
    FactoryPresets::installIfMissing (root);
    return root;
}

juce::StringArray readFavourites (const juce::File& root)
{
    juce::StringArray favourites;
    const auto xml = SafeXml::parseFile (SafeFile::childOf (root, "favorites.xml"), SafeFile::Links::refuse, SafeXml::maximumLibraryFileBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("Favorites"))
        return favourites;

    for (auto* child : xml->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("Favorite"))
            if (const auto path = child->getStringAttribute ("path"); path.isNotEmpty())
                favourites.add (path);
    return favourites;
}

Outcome describe (const juce::File& root, const juce::File& file, Description& description, juce::String& error)
{
    if (! PresetScan::isListedPreset (root, file))
        return Outcome::notListed;

    const auto xml = SafeXml::parseFile (file);
    if (xml == nullptr)
    {
        error = "the preset file cannot be read: " + file.getFullPathName();
        return Outcome::unreadable;
    }

    if (! xml->getTagName().equalsIgnoreCase (stateTag))
    {
        error = "the file holds no state of this plug-in: " + file.getFullPathName();
        return Outcome::unreadable;
    }

    const auto name = xml->hasAttribute ("presetName") ? xml->getStringAttribute ("presetName") : xml->getStringAttribute ("PresetName");
    const auto relative = file.getRelativePathFrom (root);

    description.name = name.isNotEmpty() ? name : file.getFileNameWithoutExtension();
    description.factoryContent = relative.startsWith (juce::String (factoryFolder) + "/");
    description.favourite = readFavourites (root).contains (relative);
    return Outcome::preset;
}
} // namespace HostPresets
