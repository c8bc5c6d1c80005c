#include "plugin/HostPresets.h"

#include "plugin/Favourites.h"
#include "plugin/FactoryPresets.h"
#include "plugin/Platform.h"
#include "plugin/PresetScan.h"
#include "plugin/ProductInfo.h"
#include "plugin/SafeXml.h"

#include <mutex>

namespace HostPresets
{
namespace
{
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

    if (! xml->getTagName().equalsIgnoreCase (ProductInfo::stateTag))
    {
        error = "the file holds no state of this plug-in: " + file.getFullPathName();
        return Outcome::unreadable;
    }

    const auto name = PresetScan::presetNameAttribute (*xml);
    const auto relative = file.getRelativePathFrom (root);

    description.name = name.isNotEmpty() ? name : file.getFileNameWithoutExtension();
    description.factoryContent = relative.startsWith (juce::String (factoryFolder) + "/");
    description.favourite = Favourites::read (root).contains (relative);
    return Outcome::preset;
}
} // namespace HostPresets
