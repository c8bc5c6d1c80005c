#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>

// Fetches the factory-content archive on a worker thread into a file, and publishes how far it
// got through atomics that the message thread polls. Success means the whole body arrived with
// HTTP status 200 and began as a zip archive does; everything else is a failure. The body goes
// to the file block by block and stops at the first byte past the cap; the whole transfer has
// a deadline, which cuts even a read in progress short. Only http, or https (through the
// system's libcurl), to the configured host: a redirect is followed only to the same host and
// never from https to http. Destroying the object cancels the transfer (also while it
// connects) and waits for the worker, so nothing outlives it; stop() only asks it to end.
class qv_PresetManagerDownloadListener : private juce::Thread
{
public:
    static constexpr int defaultConnectionTimeoutMs = 10000;
    // The largest archive the unpacking takes (its unpacked allowance and the headers on top):
    // a server that sends more is not sending it.
    static const juce::int64 defaultMaximumBytes;
    // The whole transfer, connecting included: the package is a few hundred megabytes.
    static constexpr juce::int64 defaultDeadlineMs = 30 * 60 * 1000;
    static constexpr int maximumRedirects = 5;

    struct Limits
    {
        int connectionTimeoutMs = defaultConnectionTimeoutMs;
        juce::int64 maximumBytes = defaultMaximumBytes;
        juce::int64 deadlineMs = defaultDeadlineMs;
        // Milliseconds from any fixed start; the system's clock unless a test hands in its own.
        std::function<juce::int64()> clock;
    };

    qv_PresetManagerDownloadListener (juce::URL address, juce::File archiveFile, Limits limits);
    ~qv_PresetManagerDownloadListener() override;

    void start();
    // Asks the transfer to end at its next block, touching neither the stream nor the worker;
    // the destructor then cancels the stream (which waits for its lock) and waits for the worker.
    void stop();

    // Called once the transfer has succeeded: the archive is the caller's now. Until then (and
    // if the object goes first) the worker removes the file itself, never the message thread.
    void keepArchive();

    // Fraction received, 0..1. Without a length from the server it creeps towards 1 with the
    // bytes received and never reaches it.
    float getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }
    bool isLengthKnown() const noexcept { return lengthKnown.load (std::memory_order_relaxed); }
    bool isFinished() const noexcept { return finished.load (std::memory_order_acquire); }
    // Valid once finished.
    bool hasSucceeded() const noexcept { return succeeded.load (std::memory_order_relaxed); }
    int getStatusCode() const noexcept { return statusCode.load (std::memory_order_relaxed); }
    juce::int64 getBytesReceived() const noexcept { return bytesReceived.load (std::memory_order_relaxed); }
    juce::File getArchiveFile() const { return archiveFile; }

    // Whether an address may be fetched at all (http, or https when the system has it; a host
    // name; no user name or password; only the characters an address may hold, so that no
    // reader of it finds another host in it), and whether a redirect from one address to
    // another may be followed (the same host, never from https down to http).
    static bool isFetchable (const juce::URL& address);
    static bool isSameSite (const juce::URL& from, const juce::URL& to);
    static bool offersHttps();

private:
    // Watches the clock while the transfer runs: a read waits for every byte it asks for, so
    // the reading thread alone would see the deadline only once a slow body had filled a block.
    class Deadline : public juce::Thread
    {
    public:
        explicit Deadline (qv_PresetManagerDownloadListener& o) : juce::Thread ("Factory content download deadline"), owner (o) {}
        // It leaves within one 20 ms wait of being told, so it is always waited for, never killed.
        ~Deadline() override { stopThread (-1); }

    private:
        void run() override;
        qv_PresetManagerDownloadListener& owner;
    };

    void run() override;
    bool transfer();
    std::unique_ptr<juce::WebInputStream> open (const juce::URL& url);
    bool pastDeadline() const;
    // Called once the deadline has passed: ends the transfer from outside the reading thread.
    void cutShort();

    const juce::URL address;
    const juce::File archiveFile;
    const Limits limits;
    juce::int64 startMs = 0;

    std::atomic<float> progress { 0.0f };
    std::atomic<bool> lengthKnown { false }, finished { false }, succeeded { false }, kept { false };
    std::atomic<int> statusCode { 0 };
    std::atomic<juce::int64> bytesReceived { 0 };

    // The stream being read, so the destructor and the deadline can cut a blocking connect or
    // read short; once cut, no further stream is opened.
    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;
    std::atomic<bool> cut { false };
    Deadline deadline { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qv_PresetManagerDownloadListener)
};
