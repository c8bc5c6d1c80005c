/*
 * Answers a host's per-file preset questions against one preset root. describe first checks that
 * the file is one the browser lists, then parses it and fills in its name, factory status and
 * favourite flag. The favourites set is kept on the object between calls and read again only when
 * the file's size or modified time changes.
 */
#include "plugin/HostPresetCrawl.h"

#include "plugin/Favourites.h"
#include "plugin/PresetScan.h"
#include "plugin/ProductInfo.h"
#include "plugin/SafeFile.h"
#include "plugin/SafeXml.h"

HostPresetCrawl::HostPresetCrawl (const juce::File& presetRoot) : root (presetRoot) {}

bool HostPresetCrawl::isFavourite (const juce::String& relative)
{
    // A star set or cleared while the host crawls is seen at the next file: favorites.xml is
    // replaced as a whole, so its size or time changes with it.
    const auto stamp = SafeFile::stampOf (SafeFile::childOf (root, Favourites::fileName));
    // The first call always reads, because favouritesKnown starts false. After that, only a
    // changed size or time causes a new parse, and favouritesReads counts each parse.
    if (! favouritesKnown || stamp.size != favouritesSize || stamp.modified != favouritesTime)
    {
        const auto list = Favourites::read (root);
        favourites = std::set<juce::String> (list.begin(), list.end());
        favouritesKnown = true;
        favouritesSize = stamp.size;
        favouritesTime = stamp.modified;
        ++favouritesReads;
    }
    // Membership is an exact match on the path relative to the root, in the same form describe
    // builds it with getRelativePathFrom.
    return favourites.count (relative) > 0;
}

HostPresets::Outcome HostPresetCrawl::describe (const juce::File& file, HostPresets::Description& description, juce::String& error)
{
    using Outcome = HostPresets::Outcome;

    if (! PresetScan::isListedPreset (root, file))
        return Outcome::notListed;

    const auto xml = SafeXml::parseFile (file);
    if (xml == nullptr)
    {
        error = "the preset file cannot be read: " + file.getFullPathName();
        return Outcome::unreadable;
    }

    // The root tag is compared ignoring case, so any casing of the state tag is accepted.
    if (! xml->getTagName().equalsIgnoreCase (ProductInfo::stateTag))
    {
        error = "the file holds no state of this plug-in: " + file.getFullPathName();
        return Outcome::unreadable;
    }

    const auto name = PresetScan::presetNameAttribute (*xml);
    const auto relative = file.getRelativePathFrom (root);

    description.name = name.isNotEmpty() ? name : file.getFileNameWithoutExtension();
    // The match is case-sensitive and needs the trailing slash: "Factory/Keys/a.qvpreset" counts,
    // but "Factory Extra/a.qvpreset" or "factory/a.qvpreset" does not.
    description.factoryContent = relative.startsWith (juce::String (HostPresets::factoryFolder) + "/");
    description.favourite = isFavourite (relative);
    return Outcome::preset;
}
