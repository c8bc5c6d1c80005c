#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Pipes planted at file names, and a watchdog that keeps a regression from hanging the suite:
// when the work under test has not finished within the bound, the watchdog opens every pipe for
// writing and closes it again, which releases a reader stuck in open() or read(), and records
// that it had to.
class FifoWatchdog
{
public:
    explicit FifoWatchdog (std::chrono::milliseconds bound = std::chrono::milliseconds (5000))
        : limit (bound) {}

    ~FifoWatchdog() { stop(); }

    // Makes a pipe at file (its folder created first); false when that fails.
    bool plant (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteRecursively();
        if (mkfifo (file.getFullPathName().toRawUTF8(), 0644) != 0)
            return false;
        fifos.add (file);
        return true;
    }

    void start()
    {
        stop();
        fired = false;
        done = false;
        thread = std::thread ([this]
        {
            std::unique_lock<std::mutex> lock (mutex);
            if (finished.wait_for (lock, limit, [this] { return done; }))
                return;

            fired = true;
            while (! done)
            {
                lock.unlock();
                for (const auto& fifo : fifos)
                {
                    const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        ::close (fd);
                }
                lock.lock();
                finished.wait_for (lock, std::chrono::milliseconds (10), [this] { return done; });
            }
        });
    }

    // Ends the watch; true when the work finished within the bound.
    bool stop()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        finished.notify_all();
        if (thread.joinable())
            thread.join();
        return ! fired;
    }

    static bool isFifo (const juce::File& file)
    {
        struct stat info;
        return lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
    }

private:
    std::chrono::milliseconds limit;
    juce::Array<juce::File> fifos;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = true;
    std::atomic<bool> fired { false };
};
