#include "plugin/HostPresets.h"

#include "plugin/FactoryPresets.h"
#include "plugin/HostPresetCrawl.h"
#include "plugin/Platform.h"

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

Outcome describe (const juce::File& root, const juce::File& file, Description& description, juce::String& error)
{
    return HostPresetCrawl (root).describe (file, description, error);
}
} // namespace HostPresets
