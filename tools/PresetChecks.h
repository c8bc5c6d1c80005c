#pragma once

#include "tools/HostSupport.h"

/** The preset-discovery factory and the preset-load extension, driven the way a host that
    indexes presets drives them: crawl the declared location, check each descriptor, load every
    preset found into an instance. Prints its failures; returns how many there were. A library
    without presets must offer neither. */
int checkPresetDiscovery (PluginLibrary& library, bool isProduct);

/** A host's crawl of a big library: presetCount presets in one folder of a scratch preset
    folder, crawled once. Prints the time it took; returns how many failures there were. */
int checkPresetCrawl (PluginLibrary& library, bool isProduct, int presetCount);
