/*
 * Holds an exclusive flock on a regular lock file, trying without blocking every 2 ms until a
 * deadline; the descriptor is kept only when the lock is won, and the destructor releases it.
 */
#include "plugin/FileLock.h"

#include "plugin/SafeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FileLock::FileLock (const juce::File& lockFile, int timeoutMilliseconds)
{
    const auto kind = SafeFile::kindOf (lockFile);
    if (kind != SafeFile::Kind::file && kind != SafeFile::Kind::missing)
        return;

    // O_NOFOLLOW refuses a link that appears after the kind check, and O_NONBLOCK keeps a pipe
    // from blocking the open.
    const int fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return;

    struct stat info;
    if (fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return;
    }

    // The holders are short (an install, a favourites write): a few milliseconds between tries.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMilliseconds);
    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            descriptor = fd;
            return;
        }
        // Any other error ends the loop, as does reaching the deadline; a timeout of 0 still gets
        // one try.
        if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() >= deadline)
            break;
        juce::Thread::sleep (2);
    }
    ::close (fd);
}

FileLock::~FileLock()
{
    if (descriptor >= 0)
    {
        ::flock (descriptor, LOCK_UN);
        ::close (descriptor);
    }
}
