#include "presets/qv_PresetManagerDownloadListener.h"

qv_PresetManagerDownloadListener::qv_PresetManagerDownloadListener (juce::URL addressToUse, juce::File file,
                                                                    int timeoutMs, juce::int64 maxBytes)
    : juce::Thread ("Factory content download"),
      address (std::move (addressToUse)),
      archiveFile (std::move (file)),
      connectionTimeoutMs (timeoutMs),
      maximumBytes (maxBytes)
{
}

qv_PresetManagerDownloadListener::~qv_PresetManagerDownloadListener()
{
    signalThreadShouldExit();
    {
        const juce::ScopedLock lock (streamLock);
        if (activeStream != nullptr)
            activeStream->cancel();
    }
    // A cancelled stream returns at once; the wait is bounded by the connection timeout only
    // for a name lookup, which cannot be cut short.
    stopThread (connectionTimeoutMs + 5000);
}

void qv_PresetManagerDownloadListener::start()
{
    startThread();
}

void qv_PresetManagerDownloadListener::run()
{
    const bool ok = transfer();
    succeeded.store (ok && ! threadShouldExit(), std::memory_order_relaxed);
    finished.store (true, std::memory_order_release);
}

bool qv_PresetManagerDownloadListener::transfer()
{
    archiveFile.deleteFile();

    auto stream = std::make_unique<juce::WebInputStream> (address, false);
    stream->withConnectionTimeout (connectionTimeoutMs);
    {
        const juce::ScopedLock lock (streamLock);
        if (threadShouldExit())
            return false;
        activeStream = stream.get();
    }
    const juce::ScopeGuard forget { [this]
    {
        const juce::ScopedLock lock (streamLock);
        activeStream = nullptr;
    } };

    const bool connected = stream->connect (nullptr);
    statusCode.store (stream->getStatusCode(), std::memory_order_relaxed);
    if (! connected || stream->getStatusCode() != 200 || threadShouldExit())
        return false;

    const auto total = stream->getTotalLength();
    const bool known = total > 0;
    lengthKnown.store (known, std::memory_order_relaxed);
    if (total > maximumBytes)
        return false;

    bool written = false;
    juce::int64 received = 0;
    {
        juce::FileOutputStream out (archiveFile);
        if (! out.openedOk())
            return false;

        constexpr int blockSize = 16384;
        juce::HeapBlock<char> buffer (blockSize);
        while (! threadShouldExit())
        {
            if (known && received >= total)
                break;
            // With a known length never ask past its end: the read waits for every byte asked.
            const int wanted = known ? (int) juce::jmin ((juce::int64) blockSize, total - received) : blockSize;
            const int n = stream->read (buffer, wanted);
            if (n > 0)
            {
                if (! out.write (buffer, (size_t) n))
                    return false;
                received += n;
                if (received > maximumBytes)
                    return false;
                const auto fraction = known ? (double) received / (double) total
                                            : (double) received / ((double) received + 4.0 * 1024.0 * 1024.0);
                progress.store ((float) juce::jlimit (0.0, 1.0, fraction), std::memory_order_relaxed);
            }
            else if (stream->isExhausted())
            {
                break;
            }
            else
            {
                return false; // no byte within the timeout, or the connection broke
            }
        }
        out.flush();
        written = out.getStatus().wasOk();
    }

    if (threadShouldExit() || ! written || received == 0)
        return false;
    return ! known || received == total;
}
