/*
 * Resolves per-user folders and the interface language from the process environment, with the
 * password database as a fallback for the home folder. userDataFolder tries XDG_DATA_HOME, then
 * home plus .local/share, then a per-user folder under the temporary directory. presetRootFolder
 * hangs a fixed path below whichever of these is found.
 */
#include "plugin/Platform.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace Platform
{
namespace
{
juce::File absoluteFolderFromEnvironment (const char* name)
{
    const char* value = std::getenv (name);
    // An unset, empty or relative value is rejected, so a relative value never resolves against
    // the current directory.
    if (value == nullptr || *value != '/')
        return {};
    return juce::File (juce::CharPointer_UTF8 (value));
}

juce::File homeFolder()
{
    auto home = absoluteFolderFromEnvironment ("HOME");
    // A home of "/" is refused here and below, so user data never lands at the file-system root.
    if (home != juce::File() && home != juce::File ("/"))
        return home;

    if (const auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
    {
        juce::File fromPasswd (juce::CharPointer_UTF8 (entry->pw_dir));
        if (fromPasswd != juce::File ("/"))
            return fromPasswd;
    }

    return {};
}
} // namespace

juce::File userDataFolder()
{
    auto dataHome = absoluteFolderFromEnvironment ("XDG_DATA_HOME");
    if (dataHome != juce::File())
        return dataHome;

    auto home = homeFolder();
    if (home != juce::File())
        return home.getChildFile (".local/share");

    // The user id in the folder name keeps users apart in a shared temporary directory.
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("vellomar-" + juce::String ((int) getuid()));
}

juce::File presetRootFolder()
{
    return userDataFolder().getChildFile ("Quorvane/Vellomar/Presets");
}

juce::String languageFromLocale (const char* lcAll, const char* lcMessages, const char* lang)
{
    juce::String locale;
    // The first set, non-empty variable wins; an empty LC_ALL falls through to LC_MESSAGES.
    for (const char* value : { lcAll, lcMessages, lang })
        if (value != nullptr && *value != 0)
        {
            locale = juce::String (juce::CharPointer_UTF8 (value));
            break;
        }

    // For example, "de_DE.UTF-8" gives "de", "sr@latin" gives "sr" and "pt.UTF-8" gives "pt".
    const auto code = locale.upToFirstOccurrenceOf ("_", false, false)
                            .upToFirstOccurrenceOf (".", false, false)
                            .upToFirstOccurrenceOf ("@", false, false);
    if (code.isEmpty() || code == "C" || code == "POSIX")
        return "en";
    return code.toLowerCase();
}

juce::String userInterfaceLanguage()
{
    return languageFromLocale (std::getenv ("LC_ALL"), std::getenv ("LC_MESSAGES"), std::getenv ("LANG"));
}

std::uint32_t tickSeed() noexcept
{
    return (std::uint32_t) (juce::Time::getHighResolutionTicks() & 0xffffffff);
}
} // namespace Platform
