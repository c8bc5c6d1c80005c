#pragma once

#include <juce_core/juce_core.h>

// Opens web and mail links with the desktop's handler. No shell sees the link: xdg-open is
// started with an argument vector, detached from the host so no zombie stays behind. The editor
// opens links through SharedInterface::openLink, where tests put a launcher of their own.
namespace LinkLauncher
{
void open (const juce::String& link);
} // namespace LinkLauncher
