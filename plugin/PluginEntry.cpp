// The plug-in's CLAP entry: the product's descriptor and processor, handed to the wrapper.
#include "clap/ClapEntry.h"
#include "plugin/SafeXml.h"

// Made by the product (plugin/VellomarAudioProcessor.cpp).
juce::AudioProcessor* createPluginFilter();

namespace
{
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
    "1.0.0",
    "Audio Effect",
    features
};

// Only blocks our hardened reader parses, with the state element's tag, load successfully.
bool isReadableState (const void* data, size_t numBytes)
{
    const auto xml = SafeXml::parseStateBlock (data, numBytes);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("VellomarSettings");
}

const clapwrapper::PluginDefinition definition { &descriptor, createPluginFilter, isReadableState };

bool entryInit (const char* pluginPath) { return clapwrapper::entryInit (definition, pluginPath); }
void entryDeinit() { clapwrapper::entryDeinit(); }
const void* entryGetFactory (const char* factoryId) { return clapwrapper::entryGetFactory (definition, factoryId); }
} // namespace

extern "C" __attribute__ ((visibility ("default"))) const clapabi::clap_plugin_entry clap_entry {
    clapabi::clapVersion, entryInit, entryDeinit, entryGetFactory
};
