#pragma once

#include <juce_core/juce_core.h>

// Installs the factory presets compiled into the plug-in below the preset root.
namespace FactoryPresets
{
// The preset whose absence triggers the installation.
inline const char* const markerPreset = "Factory/00 - Disintegration Loop.qvpreset";
inline const char* const startUpPreset = "User/Default.qvpreset";

// Unpacks the embedded archive when the marker preset is missing, then removes archive-tool
// debris and a misspelt duplicate of the marker left by older installations. Runs under a lock
// file in the preset root that other instances and processes honour; nothing is written or
// deleted through a link or outside the root.
void installIfMissing (const juce::File& presetRoot);

// Unpacks the archive entry by entry, restoring only files that are missing: each is written
// beside its place and moved in without replacing anything (an existing file, link, pipe or
// folder stays). False when an entry could not be written or would leave the root.
bool unpackArchive (const juce::File& presetRoot);
} // namespace FactoryPresets
