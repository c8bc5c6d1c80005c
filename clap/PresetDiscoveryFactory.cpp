/*
 * Offers a CLAP preset-discovery factory for a definition whose preset source is usable. get fills
 * a shared descriptor once and records the definition in an atomic, which count, getDescriptor and
 * create read. create builds one Provider per request, and its C callbacks find the object through
 * provider_data. init declares one file type and one user folder to the indexer. getMetadata has
 * the source's crawl read each file and reports it as a single preset, with the plug-in id, flags
 * and, for factory presets, the creator.
 */
#include "clap/PresetDiscoveryFactory.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace clapwrapper
{
namespace
{
// Null until get runs, and until then the factory reports no provider. It is atomic because hosts
// may call the factory from other threads.
std::atomic<const PluginDefinition*> offered { nullptr };

const PresetSource* sourceOf (const PluginDefinition* definition)
{
    return definition != nullptr ? definition->presets : nullptr;
}

bool isUsable (const PresetSource* source)
{
    // Only these fields are required. A missing provider name, vendor, file-type name or location
    // name becomes an empty string.
    return source != nullptr && source->providerId != nullptr && source->location != nullptr
        && source->beginCrawl != nullptr && source->fileExtension != nullptr;
}

const char* orEmpty (const char* text) { return text != nullptr ? text : ""; }

// One provider per host request; the host calls it from one thread at a time.
struct Provider
{
    Provider (const PluginDefinition& d, const clapabi::clap_preset_discovery_indexer& i)
        : definition (d), source (*d.presets), indexer (i)
    {
        // The descriptor points into the source's strings, so the source must outlive the
        // provider.
        descriptor = { clapabi::clapVersion, source.providerId, orEmpty (source.providerName), orEmpty (source.vendor) };
        provider.desc = &descriptor;
        provider.provider_data = this;
        provider.init = [] (const clapabi::clap_preset_discovery_provider* p) { return from (p).init(); };
        // The host's destroy deletes the whole Provider, including the provider struct it was
        // handed.
        provider.destroy = [] (const clapabi::clap_preset_discovery_provider* p) { delete &from (p); };
        provider.get_metadata = [] (const clapabi::clap_preset_discovery_provider* p, std::uint32_t kind, const char* location,
                                    const clapabi::clap_preset_discovery_metadata_receiver* receiver)
        {
            return from (p).getMetadata (kind, location, receiver);
        };
        provider.get_extension = [] (const clapabi::clap_preset_discovery_provider*, const char*) -> const void* { return nullptr; };
    }

    static Provider& from (const clapabi::clap_preset_discovery_provider* p) { return *static_cast<Provider*> (p->provider_data); }

    bool init()
    {
        folder = source.location();
        crawl = source.beginCrawl();

        // Fails when there is no folder or no crawl, or when the indexer lacks either declaration
        // callback.
        if (folder.empty() || crawl == nullptr || indexer.declare_filetype == nullptr || indexer.declare_location == nullptr)
            return false;

        const clapabi::clap_preset_discovery_filetype fileType { orEmpty (source.fileTypeName), nullptr, source.fileExtension };
        // The path comes from the folder member, so it stays valid after init returns.
        const clapabi::clap_preset_discovery_location location { clapabi::presetIsUserContent, orEmpty (source.locationName),
                                                                 clapabi::presetLocationFile, folder.c_str() };
        return indexer.declare_filetype (&indexer, &fileType) && indexer.declare_location (&indexer, &location);
    }

    bool getMetadata (std::uint32_t kind, const char* location, const clapabi::clap_preset_discovery_metadata_receiver* receiver)
    {
        if (receiver == nullptr)
            return false;

        // Reports the message with error code 0 and makes getMetadata return false.
        const auto fail = [receiver] (const std::string& message)
        {
            if (receiver->on_error != nullptr)
                receiver->on_error (receiver, 0, message.c_str());
            return false;
        };

        if (kind != clapabi::presetLocationFile || location == nullptr)
            return fail ("presets are files: the location must be a file path");

        PresetMetadata metadata;
        std::string error;

        // Reached when init did not run or could not begin a crawl.
        if (crawl == nullptr)
            return fail ("the provider was not initialised");

        switch (crawl->readPreset (location, metadata, error))
        {
            // A skipped file is not an error: it returns true with no preset declared.
            case PresetReading::skipped: return true;
            case PresetReading::refused: return fail (error.empty() ? std::string ("the preset cannot be read") : error);
            case PresetReading::preset: break;
        }

        // Not a container: one preset per file, loaded by its path alone.
        if (receiver->begin_preset == nullptr || ! receiver->begin_preset (receiver, metadata.name.c_str(), nullptr))
            return true;

        // The plug-in is named by its CLAP id under the "clap" abi.
        const clapabi::clap_universal_plugin_id pluginId { "clap", definition.descriptor->id };

        if (receiver->add_plugin_id != nullptr)
            receiver->add_plugin_id (receiver, &pluginId);

        if (receiver->set_flags != nullptr)
            receiver->set_flags (receiver, (metadata.factoryContent ? clapabi::presetIsFactoryContent : clapabi::presetIsUserContent)
                                               | (metadata.favourite ? clapabi::presetIsFavorite : 0u));

        if (metadata.factoryContent && source.creator != nullptr && receiver->add_creator != nullptr)
            receiver->add_creator (receiver, source.creator);

        return true;
    }

    const PluginDefinition& definition;
    const PresetSource& source;
    const clapabi::clap_preset_discovery_indexer& indexer;
    clapabi::clap_preset_discovery_provider_descriptor descriptor {};
    clapabi::clap_preset_discovery_provider provider {};
    std::string folder;
    std::unique_ptr<PresetCrawl> crawl;
};

std::uint32_t count (const clapabi::clap_preset_discovery_factory*)
{
    // There is at most one provider.
    return isUsable (sourceOf (offered.load())) ? 1 : 0;
}

// Filled once by the first get; a later get for another definition keeps this descriptor.
clapabi::clap_preset_discovery_provider_descriptor sharedDescriptor {};
std::once_flag describeOnce;

const clapabi::clap_preset_discovery_provider_descriptor* getDescriptor (const clapabi::clap_preset_discovery_factory*, std::uint32_t index)
{
    const auto* definition = offered.load();
    return index == 0 && isUsable (sourceOf (definition)) ? &sharedDescriptor : nullptr;
}

const clapabi::clap_preset_discovery_provider* create (const clapabi::clap_preset_discovery_factory*,
                                                       const clapabi::clap_preset_discovery_indexer* indexer, const char* providerId)
{
    const auto* definition = offered.load();
    const auto* source = sourceOf (definition);

    // Refuses a missing indexer or id, an unusable source, a definition without a descriptor, an
    // id other than the source's, and an incompatible CLAP version.
    if (indexer == nullptr || providerId == nullptr || ! isUsable (source) || definition->descriptor == nullptr
        || std::strcmp (providerId, source->providerId) != 0 || ! clapabi::isCompatibleVersion (indexer->clap_version))
        return nullptr;

    // Allocation failure gives the host a null provider instead of an exception.
    auto* provider = new (std::nothrow) Provider (*definition, *indexer);
    return provider != nullptr ? &provider->provider : nullptr;
}

const clapabi::clap_preset_discovery_factory factory { count, getDescriptor, create };
} // namespace

const clapabi::clap_preset_discovery_factory* PresetDiscoveryFactory::get (const PluginDefinition& definition)
{
    const auto* source = definition.presets;

    if (! isUsable (source))
        return nullptr;

    // A library has one definition for its whole life; its descriptor is written once, before
    // any host thread can hold the factory.
    std::call_once (describeOnce, [source]
    {
        sharedDescriptor = { clapabi::clapVersion, source->providerId, orEmpty (source->providerName), orEmpty (source->vendor) };
    });
    // Stored after the descriptor is written, so any thread that sees the definition also sees the
    // descriptor.
    offered = &definition;

    return &factory;
}

bool PresetDiscoveryFactory::isFactoryId (const char* factoryId)
{
    // Either the current id or the compatibility id names this factory.
    return factoryId != nullptr
        && (std::strcmp (factoryId, clapabi::presetDiscoveryFactoryId) == 0 || std::strcmp (factoryId, clapabi::presetDiscoveryFactoryIdCompat) == 0);
}
} // namespace clapwrapper
