#pragma once

#include <juce_core/juce_core.h>

// The preset folder as hosts that index presets see it, read without a processor: a host may
// crawl presets before it has made any instance.
namespace HostPresets
{
// The folder whose presets are factory content.
inline constexpr const char* factoryFolder = "Factory";

// The preset root, with the factory presets installed when they are missing (as the first
// instance would install them).
juce::File preparedPresetRoot();

struct Description
{
    juce::String name;
    bool factoryContent = false;
    bool favourite = false;
};

enum class Outcome
{
    preset,     // described
    notListed,  // the browser does not list it (outside the root, a link, hidden, too deep, ...)
    unreadable  // listed, but it does not read as a preset of this plug-in; error says why
};

// Describes one file below root, as a crawl of that one file (HostPresetCrawl) does: its name as the browser shows it (falling back to the file
// name where the browser would show none), whether it is factory content, and whether the
// browser's favourites list it.
Outcome describe (const juce::File& root, const juce::File& file, Description& description, juce::String& error);
} // namespace HostPresets
