#include "editor/LinkLauncher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace LinkLauncher
{
namespace
{
Function& injected()
{
    static Function function;
    return function;
}

void openWithDesktop (const juce::String& link)
{
    const std::string program ("xdg-open");
    std::string argument (link.toStdString());
    char* argv[] = { const_cast<char*> (program.c_str()), argument.data(), nullptr };

    pid_t pid = 0;
    if (posix_spawnp (&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return;

    // xdg-open may wait for the browser; the host's thread must not.
    std::thread ([pid] { int status = 0; while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {} }).detach();
}
} // namespace

void open (const juce::String& link)
{
    if (link.isEmpty())
        return;

    if (auto& function = injected())
        function (link);
    else
        openWithDesktop (link);
}

void setLauncher (Function launcher)
{
    injected() = std::move (launcher);
}
} // namespace LinkLauncher
