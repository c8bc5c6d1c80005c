#include "plugin/FactoryPresets.h"

#include "VellomarResources.h"

namespace FactoryPresets
{
bool unpackArchive (const juce::File& presetRoot)
{
    if (! presetRoot.createDirectory())
        return false;

    juce::MemoryInputStream stream (VellomarResources::presetsZip, VellomarResources::presetsZipSize, true);
    juce::ZipFile zip (stream);

    // JUCE refuses entries whose names would land outside the target folder. A file that is
    // already there is the user's (an edited factory preset, their own Default) and stays.
    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (zip.uncompressEntry (i, presetRoot, juce::ZipFile::OverwriteFiles::no, juce::ZipFile::FollowSymlinks::no).failed())
            return false;

    return zip.getNumEntries() > 0;
}

void installIfMissing (const juce::File& presetRoot)
{
    if (! presetRoot.getChildFile (markerPreset).exists())
    {
        unpackArchive (presetRoot);

        const auto debris = presetRoot.getChildFile ("__MACOSX");
        if (debris.exists())
            debris.deleteRecursively (false);
    }

    const auto misspelt = presetRoot.getChildFile ("Factory/00 - Disintigration Loop.qvpreset");
    if (misspelt.exists())
        misspelt.deleteRecursively (false);
}
} // namespace FactoryPresets
