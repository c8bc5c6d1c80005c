#pragma once

#include "clap/ClapEntry.h"

namespace clapwrapper
{
/** The preset-discovery factory: one provider over the product's one preset location. Hosts
    crawl the location themselves and ask the provider about each file they find.
*/
namespace PresetDiscoveryFactory
{
// The factory for a definition that offers presets; null for one that does not.
const clapabi::clap_preset_discovery_factory* get (const PluginDefinition& definition);

// Whether a factory id names this factory (the 1.2 id or the draft id of the same layout).
bool isFactoryId (const char* factoryId);
} // namespace PresetDiscoveryFactory
} // namespace clapwrapper
