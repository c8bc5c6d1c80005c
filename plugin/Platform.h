#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>

// What differs between platforms, behind small functions so tests can point them elsewhere.
namespace Platform
{
// The per-user data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
// Without a home folder, a per-user folder under the temporary directory (never the root).
juce::File userDataFolder();

// "Quorvane/Vellomar/Presets" in the user data folder. The machine-wide folder JUCE offers on
// Linux (/opt) is not writable by users, so presets live per user.
juce::File presetRootFolder();

// Low 32 bits of the high-resolution tick counter, for seeding the noise generators.
std::uint32_t tickSeed() noexcept;
} // namespace Platform
