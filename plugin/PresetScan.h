#pragma once

#include <juce_core/juce_core.h>

#include "plugin/SafeFile.h"

// The one walk of a preset folder that both the host's program list and the preset browser use,
// so that an index names the same file in both.
// - Symbolic links are never followed nor listed: a link loop cannot make a walk endless.
// - Only regular files count as files: a pipe or a device named like a preset is never opened.
// - Hidden entries and archive-tool debris ("__MACOSX") are left out of listings.
// - Entries of a folder are sorted by full path ignoring case (explicitly: JUCE's own file order
//   is case-sensitive on Linux), ties broken case-sensitively so the order never depends on the
//   order the file system returns.
namespace PresetScan
{
// How many folder levels below the root the browser shows, and so the program list holds.
constexpr int presetDepth = 3;

// ".qvpreset" ignoring case: JUCE's wildcards are case-sensitive on Linux.
bool hasPresetExtension (const juce::File& file);
bool hasPresetExtension (const juce::String& fileName);

// A regular file (not a link) with the preset extension.
bool isPresetFile (const juce::File& file);

struct Entry
{
    juce::File file;
    bool isFolder = false;
    // A preset file's size and time as the listing saw them (when asked for), for caches of its contents.
    SafeFile::Stamp stamp;
};

enum class Stamps
{
    none,    // kinds only
    presets  // and the size and time of each preset file
};

// The direct children of folder that a listing shows: folders and regular files, in order.
juce::Array<Entry> listFolder (const juce::File& folder, Stamps stamps = Stamps::presets);

// Full paths of the preset files below root, depth-first in listing order: each folder's
// presets at the folder's place among its siblings, down to depth folder levels.
juce::StringArray collectPresetFiles (const juce::File& root, int depth = presetDepth);

// Whether file is one of collectPresetFiles (root, depth), found by walking the listings from the
// root down to it: a path through a link, a hidden or debris folder, or deeper than the
// browser looks is not.
bool isListedPreset (const juce::File& root, const juce::File& file, int depth = presetDepth);

// A preset file's name as its root element gives it: "presetName", else "PresetName" (empty
// when neither is there).
juce::String presetNameAttribute (const juce::XmlElement& preset);

// Regular preset files at any depth below root, hidden ones included; links are not followed.
int countPresetFiles (const juce::File& root);
} // namespace PresetScan
