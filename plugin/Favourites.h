#pragma once

#include <juce_core/juce_core.h>

// The favourites file at the preset root: the presets the user starred, as paths relative to the
// root. The browser keeps it; the host's preset discovery reads it.
namespace Favourites
{
constexpr const char* fileName = "favorites.xml";

// The file's entries as they are on disk. Entries that lead out of the root are left out (and
// counted in droppedUnsafe); unusable says why the file could not be taken, empty when it
// could (a missing file is an empty list).
juce::StringArray read (const juce::File& root, const juce::File& file, int& droppedUnsafe, juce::String& unusable);

// The same for the file at its name in root, without the counts.
juce::StringArray read (const juce::File& root);

// The file's text for a list.
juce::String text (const juce::StringArray& list);
} // namespace Favourites
