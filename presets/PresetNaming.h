#pragma once

#include <juce_core/juce_core.h>

// Where a name typed for a new preset puts the file. The name comes from the user or from a
// pasted or imported state, so it may hold anything; the rules keep every result a listed
// preset inside the library:
// - "/" and "\" both separate folders; empty, "." and ".." parts and a hidden part (leading
//   ".", which the browser never lists) are refused, and so is an empty name;
// - each part is cleaned of the characters other systems forbid in file names (and control
//   characters), so an exported preset stays usable there, and cut to 255 bytes (a file name
//   to 223 with the extension: a save writes a temporary file beside it whose name is longer);
// - the file lies inside the library, not through a linked folder, and no deeper than the
//   browser lists presets;
// - a name that was cleaned or cut never lands on an existing file: distinct names stay
//   distinct files (the next free name, "Mine1 2").
namespace PresetNaming
{
constexpr int maximumPartBytes = 255;
constexpr int maximumFileNameBytes = 223;
// Room for " 2", " 3", ... when a cleaned or cut name meets an existing file.
constexpr int suffixReserveBytes = 12;
extern const juce::String presetExtension;

// The preset file for a typed name in a target folder, or a failure whose message says why.
juce::Result fileForTypedName (const juce::File& presetRoot, const juce::File& targetFolder,
                               const juce::String& typedName, juce::File& presetFile);

// Folder levels from root down to folder (0 for root itself), or -1 when folder is not root or
// inside it.
int folderDepth (const juce::File& presetRoot, const juce::File& folder);

// Whether file lies strictly inside root, with no symbolic link on the way from root to it
// (the file itself included).
bool isInsideWithoutLinks (const juce::File& presetRoot, const juce::File& file);

// A file name part cleaned as above and cut to at most maxBytes of UTF-8 at a character
// boundary; empty when nothing is left.
juce::String cleanPart (const juce::String& part, int maxBytes);
} // namespace PresetNaming
