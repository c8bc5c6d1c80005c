// The default launcher: xdg-open gets the link as one argument, untouched by any shell, and
// the host is left without a child to reap.
#include "common/TempHome.h"
#include "editor/LinkLauncher.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <sys/wait.h>

TEST (LinkLauncher, xdgOpenReceivesTheLinkAsOneArgumentAndNoChildStays)
{
    TempHome home;
    // A stand-in xdg-open first on the PATH writes what it was given.
    const auto bin = home.home().getChildFile ("bin");
    bin.createDirectory();
    const auto out = home.home().getChildFile ("opened.txt");
    const auto script = bin.getChildFile ("xdg-open");
    script.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + out.getFullPathName() + ".part\" && mv \""
                            + out.getFullPathName() + ".part\" \"" + out.getFullPathName() + "\"\n", false, false, "\n");
    script.setExecutePermission (true);
    const juce::String oldPath (std::getenv ("PATH"));
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    const juce::String link ("mailto:support@example.com?subject=a b&body=\"$(touch pwned)\"; `id` #x %2B +");
    LinkLauncher::open (link);

    for (int i = 0; i < 200 && ! out.existsAsFile(); ++i)
        juce::Thread::sleep (10);
    setenv ("PATH", oldPath.toRawUTF8(), 1);

    EXPECT_EQ (out.loadFileAsString(), "1|" + link);
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    // The intermediate child was reaped at once; xdg-open itself was never ours.
    int status = 0;
    EXPECT_EQ (waitpid (-1, &status, WNOHANG), -1);
    EXPECT_EQ (errno, ECHILD);
}
