// The plug-in's CLAP entry: the product's descriptor and processor, handed to the wrapper.
#include "clap/ClapEntry.h"

namespace juce { class AudioProcessor; }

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

const clapwrapper::PluginDefinition definition { &descriptor, createPluginFilter, "VellomarSettings" };

bool entryInit (const char* pluginPath) { return clapwrapper::entryInit (definition, pluginPath); }
void entryDeinit() { clapwrapper::entryDeinit(); }
const void* entryGetFactory (const char* factoryId) { return clapwrapper::entryGetFactory (definition, factoryId); }
} // namespace

extern "C" __attribute__ ((visibility ("default"))) const clapabi::clap_plugin_entry clap_entry {
    clapabi::clapVersion, entryInit, entryDeinit, entryGetFactory
};
