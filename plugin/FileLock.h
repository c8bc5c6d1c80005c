#pragma once

#include <juce_core/juce_core.h>

// An advisory lock (flock) on a file that every instance honours, in this process or another:
// each open of the file is its own lock, so two threads exclude each other as two processes do.
// The lock file is only ever a regular file of its own: a link or a pipe at its name is left
// alone and no lock is taken.
class FileLock
{
public:
    // Waits at most timeoutMilliseconds for another holder to let go.
    FileLock (const juce::File& lockFile, int timeoutMilliseconds);
    ~FileLock();

    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;

    bool isHeld() const noexcept { return descriptor >= 0; }

    // The lock file in the preset root that the factory install and the favourites take.
    static constexpr const char* libraryLockName = ".vellomar.lock";
    static constexpr int libraryLockWaitMilliseconds = 5000;

private:
    int descriptor = -1;
};
