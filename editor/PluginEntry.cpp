// The plug-in's CLAP entry: the product's descriptor and processor, handed to the wrapper. It
// stands above every layer, so it is the one place the processor is given its editor.
#include "clap/ClapEntry.h"
#include "editor/VellomarAudioProcessorEditor.h"
#include "plugin/HostPresetCrawl.h"
#include "plugin/HostPresets.h"
#include "plugin/Platform.h"
#include "plugin/ProductInfo.h"
#include "plugin/SafeXml.h"
#include "plugin/VellomarAudioProcessor.h"

namespace
{
juce::AudioProcessor* createPluginFilter()
{
    return new VellomarAudioProcessor ([] (ProcessorFace& processor) -> juce::AudioProcessorEditor*
                                       { return new VellomarAudioProcessorEditor (processor, processor.getParameterState()); });
}

// Filed by hosts as an effect. ("synth" would make them list it among instruments.)
const char* const features[] = { clapabi::featureAudioEffect, nullptr };

const clapabi::clap_plugin_descriptor descriptor {
    clapabi::clapVersion,
    "com.quorvane.vellomar",
    "Vellomar",
    "Quorvane, Inc.",
    "https://www.example.com/vellomar",
    "https://www.example.com/vellomar/manual",
    "https://www.example.com/vellomar/support",
    ProductInfo::version,
    "Audio Effect",
    features
};

// Only blocks our hardened reader parses, with the state element's tag, load successfully.
bool isReadableState (const void* data, size_t numBytes)
{
    const auto xml = SafeXml::parseStateBlock (data, numBytes);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase (ProductInfo::stateTag);
}

// JUCE's state block: an 8-byte header, the text and a zero byte. The writer makes only what
// the reader takes, and the reader takes no longer text.
constexpr std::uint64_t maximumStateBytes = 8 + SafeXml::maximumTextBytes + 1;

std::string presetLocation()
{
    return HostPresets::preparedPresetRoot().getFullPathName().toStdString();
}

// A host's crawl: favourites are read once for all the files it asks about.
class Crawl final : public clapwrapper::PresetCrawl
{
public:
    Crawl() : crawl (Platform::presetRootFolder()) {}

    clapwrapper::PresetReading readPreset (const std::string& path, clapwrapper::PresetMetadata& metadata, std::string& error) override
    {
        // JUCE takes only absolute paths; anything else is no file of the preset folder.
        const auto text = juce::String::fromUTF8 (path.c_str());
        if (! juce::File::isAbsolutePath (text))
            return clapwrapper::PresetReading::skipped;

        HostPresets::Description description;
        juce::String reason;

        switch (crawl.describe (juce::File (text), description, reason))
        {
            case HostPresets::Outcome::notListed: return clapwrapper::PresetReading::skipped;
            case HostPresets::Outcome::unreadable: error = reason.toStdString(); return clapwrapper::PresetReading::refused;
            case HostPresets::Outcome::preset: break;
        }

        metadata.name = description.name.toStdString();
        metadata.factoryContent = description.factoryContent;
        metadata.favourite = description.favourite;
        return clapwrapper::PresetReading::preset;
    }

private:
    HostPresetCrawl crawl;
};

std::unique_ptr<clapwrapper::PresetCrawl> beginCrawl()
{
    return std::make_unique<Crawl>();
}

bool loadPreset (juce::AudioProcessor& processor, const std::string& path, std::string& error)
{
    auto* product = dynamic_cast<qv_AudioProcessor*> (&processor);
    const auto text = juce::String::fromUTF8 (path.c_str());

    if (product == nullptr)
    {
        error = "this processor loads no presets";
        return false;
    }

    if (! juce::File::isAbsolutePath (text))
    {
        error = "not an absolute path: " + path;
        return false;
    }

    const auto result = product->loadPresetFile (juce::File (text));
    error = result.getErrorMessage().toStdString();
    return result.wasOk();
}

const clapwrapper::PresetSource presets {
    "com.quorvane.vellomar.presets",
    "Vellomar presets",
    "Quorvane, Inc.",
    "Vellomar presets",
    "Vellomar preset",
    "qvpreset",
    "Quorvane",
    presetLocation,
    beginCrawl,
    loadPreset
};

void seedRandom (juce::AudioProcessor& processor, std::uint32_t seed)
{
    if (auto* product = dynamic_cast<VellomarAudioProcessor*> (&processor))
        product->setRandomSeeds (seed);
}

const clapwrapper::PluginDefinition definition { &descriptor, createPluginFilter, isReadableState, &presets, seedRandom,
                                                 maximumStateBytes };

bool entryInit (const char* pluginPath) { return clapwrapper::entryInit (definition, pluginPath); }
void entryDeinit() { clapwrapper::entryDeinit(); }
const void* entryGetFactory (const char* factoryId) { return clapwrapper::entryGetFactory (definition, factoryId); }
} // namespace

extern "C" __attribute__ ((visibility ("default"))) const clapabi::clap_plugin_entry clap_entry {
    clapabi::clapVersion, entryInit, entryDeinit, entryGetFactory
};
