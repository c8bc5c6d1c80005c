#pragma once

#include <juce_core/juce_core.h>

// Installs the factory presets compiled into the plug-in below the preset root.
namespace FactoryPresets
{
// The preset whose absence triggers the installation.
inline const char* const markerPreset = "Factory/00 - Disintegration Loop.qvpreset";
inline const char* const startUpPreset = "User/Default.qvpreset";

// Unpacks the embedded archive when the marker preset is missing, then removes archive-tool
// debris and a misspelt duplicate of the marker left by older installations.
void installIfMissing (const juce::File& presetRoot);

// Unpacks the archive entry by entry, restoring only files that are missing (existing ones are
// never overwritten), stopping at the first failure.
bool unpackArchive (const juce::File& presetRoot);
} // namespace FactoryPresets
