#pragma once

#include "clap/abi/Clap.h"

#include <cstdint>
#include <memory>
#include <string>

namespace juce { class AudioProcessor; }

namespace clapwrapper
{
/** What one preset file tells a host that indexes presets. */
struct PresetMetadata
{
    std::string name;
    bool factoryContent = false;
    bool favourite = false;
};

enum class PresetReading
{
    preset,  // a preset, metadata filled in
    skipped, // not a preset of the location, the way the product's own browser skips it
    refused  // looks like a preset but cannot be read; error says why
};

/** One host crawl of the location: the host asks about each file in turn, from one thread at a
    time, and the crawl may keep what every file shares (favourites, say) from file to file. */
class PresetCrawl
{
public:
    virtual ~PresetCrawl() = default;
    virtual PresetReading readPreset (const std::string& path, PresetMetadata& metadata, std::string& error) = 0;
};

/** A product's presets as hosts see them: one folder of preset files with one extension, a
    crawl that reads their names and flags, and a loader that applies one to a processor. The
    location function may prepare the folder (install factory content) before naming it.
*/
struct PresetSource
{
    const char* providerId = nullptr;
    const char* providerName = nullptr;
    const char* vendor = nullptr;
    const char* locationName = nullptr;
    const char* fileTypeName = nullptr;
    const char* fileExtension = nullptr; // without the dot
    const char* creator = nullptr;       // credited for factory content

    std::string (*location)() = nullptr;
    // Starts a crawl, kept for the provider's life: names and flags of the files the host finds.
    std::unique_ptr<PresetCrawl> (*beginCrawl)() = nullptr;
    // Applies the file to the processor; false with a reason when it refuses or fails.
    bool (*loadPreset) (juce::AudioProcessor& processor, const std::string& path, std::string& error) = nullptr;
};

/** What a product tells the wrapper: its descriptor, how to make its processor, and how to
    tell a host-state block it can read. State blocks come from project files, so the product
    checks them with its own hardened reader; null accepts any non-empty block.
*/
struct PluginDefinition
{
    const clapabi::clap_plugin_descriptor* descriptor = nullptr;
    juce::AudioProcessor* (*createProcessor)() = nullptr;
    bool (*isReadableState) (const void* data, size_t numBytes) = nullptr;
    // Null: no preset-discovery factory and no preset-load extension.
    const PresetSource* presets = nullptr;
    // Makes every random source of the processor repeatable from this seed on; null offers
    // no random-seed extension.
    void (*seedRandom) (juce::AudioProcessor& processor, std::uint32_t seed) = nullptr;
    // The longest state block the product writes (its reader takes no more); a host stream
    // that goes on past it is refused without reading further. 0: the wrapper's own bound.
    std::uint64_t maximumStateBytes = 0;
};

/** The wrapper's own extension for test hosts that compare renders: the host gives a seed
    before activation and the instance's randomness repeats from it. */
inline constexpr char extRandomSeed[] = "clapwrapper.random-seed/1";

struct RandomSeedExtension
{
    void (*set_seed) (const clapabi::clap_plugin* plugin, std::uint32_t seed);
};

/** The entry's three functions, for a product's clap_entry to forward to. init always succeeds
    and is counted; deinit balances it. The factory offers the definition's one plug-in.
*/
bool entryInit (const PluginDefinition& definition, const char* pluginPath);
void entryDeinit();
const void* entryGetFactory (const PluginDefinition& definition, const char* factoryId);
} // namespace clapwrapper
