#include "editor/LinkLauncher.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace LinkLauncher
{
namespace
{
void openWithDesktop (const juce::String& link)
{
    // Everything the child needs is made before the fork: between fork and exec only
    // async-signal-safe calls are allowed in a threaded host.
    const std::string program ("xdg-open");
    std::string argument (link.toStdString());
    char* argv[] = { const_cast<char*> (program.c_str()), argument.data(), nullptr };

    // An intermediate child starts xdg-open and leaves at once, so xdg-open belongs to init
    // and the host only ever waits for a child that has already ended: no zombie, no thread
    // that could outlive the plug-in's library.
    const pid_t child = fork();
    if (child < 0)
        return;

    if (child == 0)
    {
        if (fork() == 0)
        {
            execvp (program.c_str(), argv);
            _exit (127);
        }
        _exit (0);
    }

    int status = 0;
    while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}
}
} // namespace

void open (const juce::String& link)
{
    if (link.isEmpty())
        return;

    openWithDesktop (link);
}
} // namespace LinkLauncher
