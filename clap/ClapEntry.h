#pragma once

#include "clap/abi/Clap.h"

namespace juce { class AudioProcessor; }

namespace clapwrapper
{
/** What a product tells the wrapper: its descriptor, how to make its processor, and how to
    tell a host-state block it can read. State blocks come from project files, so the product
    checks them with its own hardened reader; null accepts any non-empty block.
*/
struct PluginDefinition
{
    const clapabi::clap_plugin_descriptor* descriptor = nullptr;
    juce::AudioProcessor* (*createProcessor)() = nullptr;
    bool (*isReadableState) (const void* data, size_t numBytes) = nullptr;
};

/** The entry's three functions, for a product's clap_entry to forward to. init always succeeds
    and is counted; deinit balances it. The factory offers the definition's one plug-in.
*/
bool entryInit (const PluginDefinition& definition, const char* pluginPath);
void entryDeinit();
const void* entryGetFactory (const PluginDefinition& definition, const char* factoryId);
} // namespace clapwrapper
