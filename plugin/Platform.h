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

// The user-interface language as a lower-case code ("en", "de", ...): the first non-empty of
// LC_ALL, LC_MESSAGES and LANG, cut at the first '_', '.' or '@'; "C", "POSIX" or nothing count
// as "en". JUCE's own query is not used: on Linux it returns a language name and switches the
// whole process's locale for a moment, inside the host. The views that draw by language take it
// as a member, so a test sets the language of one view, never of the process.
juce::String userInterfaceLanguage();

// The rule above on given values (null for an unset variable).
juce::String languageFromLocale (const char* lcAll, const char* lcMessages, const char* lang);

// Low 32 bits of the high-resolution tick counter, for seeding the noise generators.
std::uint32_t tickSeed() noexcept;
} // namespace Platform
