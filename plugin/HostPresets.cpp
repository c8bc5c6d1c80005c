#include "plugin/HostPresets.h"

#include "plugin/FactoryPresets.h"
#include "plugin/HostPresetCrawl.h"
#include "plugin/Platform.h"
#include "plugin/PresetScan.h"
#include "plugin/SafeXml.h"

#include <mutex>

namespace HostPresets
{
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
    return HostPresetCrawl (root).describe (file, description, error);
}
} // namespace HostPresets
