#pragma once

#include "plugin/HostPresets.h"

#include <set>

// One host crawl of the preset folder: the host asks about each file in turn, so what every file
// shares is read once per crawl, not once per file. The favourites are read at the first file and
// again only when favorites.xml's size or time changes; every file is still checked on its own
// against the listing's rules (part by part, without following links). One thread at a time.
class HostPresetCrawl
{
public:
    explicit HostPresetCrawl (const juce::File& presetRoot);

    HostPresets::Outcome describe (const juce::File& file, HostPresets::Description& description, juce::String& error);

    // How often favorites.xml was parsed: once per crawl unless it changed meanwhile.
    int getFavouritesReads() const noexcept { return favouritesReads; }

private:
    bool isFavourite (const juce::String& relative);

    const juce::File root;
    std::set<juce::String> favourites;
    bool favouritesKnown = false;
    juce::int64 favouritesSize = -1, favouritesTime = -1;
    int favouritesReads = 0;
};
