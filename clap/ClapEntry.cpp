/*
 * Serves the CLAP entry's plug-in factory for a single definition. entryInit and entryGetFactory
 * store the definition in an atomic pointer, and the factory's three functions read that pointer.
 * Until one of those two calls has run, the count is 0 and createPlugin refuses. entryInit and
 * entryDeinit keep a user count under a mutex, but deinit only lowers the count and leaves the
 * definition in place.
 */
#include "clap/ClapEntry.h"

#include "clap/ClapPluginInstance.h"
#include "clap/PresetDiscoveryFactory.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace clapwrapper
{
namespace
{
std::mutex entryMutex;
int entryUsers = 0;
std::atomic<const PluginDefinition*> offered { nullptr };

std::uint32_t getPluginCount (const clapabi::clap_plugin_factory*)
{
    return offered.load() != nullptr ? 1 : 0;
}

const clapabi::clap_plugin_descriptor* getPluginDescriptor (const clapabi::clap_plugin_factory*, std::uint32_t index)
{
    const auto* definition = offered.load();
    return definition != nullptr && index == 0 ? definition->descriptor : nullptr;
}

const clapabi::clap_plugin* createPlugin (const clapabi::clap_plugin_factory*, const clapabi::clap_host* host, const char* pluginId)
{
    const auto* definition = offered.load();

    // It refuses a missing host or id, any id other than the descriptor's, and a host whose CLAP
    // version is not compatible.
    if (definition == nullptr || host == nullptr || pluginId == nullptr
        || definition->descriptor == nullptr || std::strcmp (pluginId, definition->descriptor->id) != 0
        || ! clapabi::isCompatibleVersion (host->clap_version))
        return nullptr;

    // JUCE is started later, in the plug-in's init, which the host calls on its main thread.
    auto* instance = new ClapPluginInstance (*definition, host);
    return instance->getClapPlugin();
}

const clapabi::clap_plugin_factory factory { getPluginCount, getPluginDescriptor, createPlugin };
} // namespace

bool entryInit (const PluginDefinition& definition, const char*)
{
    const std::lock_guard<std::mutex> lock (entryMutex);
    ++entryUsers;
    offered = &definition;
    return true;
}

void entryDeinit()
{
    const std::lock_guard<std::mutex> lock (entryMutex);

    if (entryUsers > 0)
        --entryUsers;
}

const void* entryGetFactory (const PluginDefinition& definition, const char* factoryId)
{
    if (factoryId == nullptr)
        return nullptr;

    // A preset-discovery id is answered before the plug-in factory id is checked; any other id
    // gets null.
    if (PresetDiscoveryFactory::isFactoryId (factoryId))
        return PresetDiscoveryFactory::get (definition);

    if (std::strcmp (factoryId, clapabi::pluginFactoryId) != 0)
        return nullptr;

    // The definition is recorded here as well, so the factory serves it even if entryInit was
    // never called.
    offered = &definition;
    return &factory;
}
} // namespace clapwrapper
