#pragma once

#include <juce_core/juce_core.h>
#include <functional>

// Opens web and mail links with the desktop's handler. No shell sees the link: xdg-open is
// started with an argument vector, detached from the host so no zombie stays behind. Tests
// replace the launcher and read what would have been opened.
namespace LinkLauncher
{
using Function = std::function<void (const juce::String& link)>;

void open (const juce::String& link);

// Replaces the launcher; an empty function restores xdg-open.
void setLauncher (Function launcher);
} // namespace LinkLauncher
