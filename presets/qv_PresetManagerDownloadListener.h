#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

// Fetches the factory-content archive on a worker thread into a file, and publishes how far it
// got through atomics that the message thread polls. Success means the whole body arrived with
// HTTP status 200; everything else is a failure. Destroying the object cancels the transfer
// (also while it connects) and waits for the worker, so nothing outlives it.
class qv_PresetManagerDownloadListener : private juce::Thread
{
public:
    static constexpr int defaultConnectionTimeoutMs = 10000;
    // Far above the real archive; a server that sends more is not sending it.
    static constexpr juce::int64 defaultMaximumBytes = (juce::int64) 2 << 30;

    qv_PresetManagerDownloadListener (juce::URL address, juce::File archiveFile,
                                      int connectionTimeoutMs = defaultConnectionTimeoutMs,
                                      juce::int64 maximumBytes = defaultMaximumBytes);
    ~qv_PresetManagerDownloadListener() override;

    void start();

    // Fraction received, 0..1. Without a length from the server it creeps towards 1 with the
    // bytes received and never reaches it.
    float getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }
    bool isLengthKnown() const noexcept { return lengthKnown.load (std::memory_order_relaxed); }
    bool isFinished() const noexcept { return finished.load (std::memory_order_acquire); }
    // Valid once finished.
    bool hasSucceeded() const noexcept { return succeeded.load (std::memory_order_relaxed); }
    int getStatusCode() const noexcept { return statusCode.load (std::memory_order_relaxed); }
    juce::File getArchiveFile() const { return archiveFile; }

private:
    void run() override;
    bool transfer();

    const juce::URL address;
    const juce::File archiveFile;
    const int connectionTimeoutMs;
    const juce::int64 maximumBytes;

    std::atomic<float> progress { 0.0f };
    std::atomic<bool> lengthKnown { false }, finished { false }, succeeded { false };
    std::atomic<int> statusCode { 0 };

    // The stream being read, so the destructor can cut a blocking connect or read short.
    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qv_PresetManagerDownloadListener)
};
