#include "presets/qv_PresetManagerDownloadListener.h"

#include "presets/PresetArchive.h"

const juce::int64 qv_PresetManagerDownloadListener::defaultMaximumBytes = PresetArchive::factoryUnpackedBytes + PresetArchive::archiveOverheadBytes;

namespace
{
struct Site
{
    juce::String scheme, host;
    bool valid = false;
};

// The characters an address may hold at all, escapes included. Anything else (a backslash, a
// space, a control or non-ASCII character) is read differently by different parsers: the
// transfer takes "http://ours\@theirs/" to name the host after the '@'.
bool holdsOnlyAddressCharacters (const juce::String& text)
{
    return text.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&'()*+,;=%");
}

// The scheme and host of an absolute address; invalid when it has none, names a user or
// password, holds a character no address may hold, or its host or port holds anything but
// the characters they may hold.
Site siteOf (const juce::URL& url)
{
    const auto text = url.toString (false);
    if (! holdsOnlyAddressCharacters (text))
        return {};
    const int schemeEnd = text.indexOf ("://");
    if (schemeEnd <= 0)
        return {};

    Site site;
    site.scheme = text.substring (0, schemeEnd).toLowerCase();
    const auto rest = text.substring (schemeEnd + 3);
    int end = rest.length();
    for (const auto c : { '/', '?', '#', '\\' })
        if (const int i = rest.indexOfChar (c); i >= 0)
            end = juce::jmin (end, i);
    const auto authority = rest.substring (0, end);
    if (authority.isEmpty() || authority.containsChar ('@'))
        return {};

    juce::String host = authority, port;
    if (authority.startsWithChar ('['))
    {
        const int close = authority.indexOfChar (']');
        if (close < 0)
            return {};
        host = authority.substring (0, close + 1);
        const auto after = authority.substring (close + 1);
        if (after.isNotEmpty() && ! after.startsWithChar (':'))
            return {};
        port = after.substring (1);
        if (! host.substring (1, host.length() - 1).containsOnly ("0123456789abcdefABCDEF:."))
            return {};
    }
    else
    {
        if (const int colon = authority.indexOfChar (':'); colon >= 0)
        {
            host = authority.substring (0, colon);
            port = authority.substring (colon + 1);
        }
        if (host.isEmpty() || ! host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"))
            return {};
    }
    if (authority.containsChar (':') && (port.isEmpty() || ! port.containsOnly ("0123456789") || port.length() > 5))
        return {};

    site.host = host.toLowerCase();
    site.valid = true;
    return site;
}

// A redirect's Location read against the address that gave it.
juce::URL resolve (const juce::URL& base, const juce::String& location)
{
    const auto trimmed = location.trim();
    if (trimmed.contains ("://"))
        return juce::URL (trimmed);

    const auto text = base.toString (false);
    const int schemeEnd = text.indexOf ("://");
    if (schemeEnd <= 0)
        return {};
    if (trimmed.startsWith ("//"))
        return juce::URL (text.substring (0, schemeEnd + 1) + trimmed);

    const int pathStart = text.indexOfChar (schemeEnd + 3, '/');
    const auto origin = pathStart < 0 ? text : text.substring (0, pathStart);
    if (trimmed.startsWithChar ('/'))
        return juce::URL (origin + trimmed);
    const auto path = pathStart < 0 ? juce::String ("/") : text.substring (pathStart).upToLastOccurrenceOf ("/", true, false);
    return juce::URL (origin + path + trimmed);
}

constexpr char zipSignature[] = { 'P', 'K', 3, 4 };

bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
} // namespace

bool qv_PresetManagerDownloadListener::offersHttps()
{
   #if JUCE_USE_CURL
    return true;
   #else
    return false;
   #endif
}

bool qv_PresetManagerDownloadListener::isFetchable (const juce::URL& url)
{
    const auto site = siteOf (url);
    return site.valid && (site.scheme == "http" || (site.scheme == "https" && offersHttps()));
}

bool qv_PresetManagerDownloadListener::isSameSite (const juce::URL& from, const juce::URL& to)
{
    const auto a = siteOf (from), b = siteOf (to);
    return a.valid && b.valid && a.host == b.host && ! (a.scheme == "https" && b.scheme != "https");
}

//==============================================================================
qv_PresetManagerDownloadListener::qv_PresetManagerDownloadListener (juce::URL addressToUse, juce::File file, Limits limitsToUse)
    : juce::Thread ("Factory content download"),
      address (std::move (addressToUse)),
      archiveFile (std::move (file)),
      limits (std::move (limitsToUse))
{
}

qv_PresetManagerDownloadListener::~qv_PresetManagerDownloadListener()
{
    stop();
    {
        const juce::ScopedLock lock (streamLock);
        if (activeStream != nullptr)
            activeStream->cancel();
    }
    deadline.stopThread (-1);
    // A cancelled stream returns once its wait for the socket ends (up to a second); the wait
    // is bounded by the connection timeout only for a name lookup, which cannot be cut short.
    stopThread (limits.connectionTimeoutMs + 5000);
}

void qv_PresetManagerDownloadListener::stop()
{
    deadline.signalThreadShouldExit();
    deadline.notify();
    signalThreadShouldExit();
    notify();
}

void qv_PresetManagerDownloadListener::start()
{
    startMs = limits.clock ? limits.clock() : (juce::int64) juce::Time::getMillisecondCounter();
    // The watch starts first, so a transfer that ends at once always finds it there to stop.
    deadline.startThread();
    startThread();
}

bool qv_PresetManagerDownloadListener::pastDeadline() const
{
    const auto now = limits.clock ? limits.clock() : (juce::int64) juce::Time::getMillisecondCounter();
    return now - startMs > limits.deadlineMs;
}

void qv_PresetManagerDownloadListener::cutShort()
{
    const juce::ScopedLock lock (streamLock);
    cut.store (true, std::memory_order_relaxed);
    if (activeStream != nullptr)
        activeStream->cancel();
}

void qv_PresetManagerDownloadListener::Deadline::run()
{
    while (! threadShouldExit())
    {
        if (owner.pastDeadline())
        {
            owner.cutShort();
            return;
        }
        wait (20);
    }
}

void qv_PresetManagerDownloadListener::keepArchive()
{
    kept.store (true, std::memory_order_release);
    notify();
}

void qv_PresetManagerDownloadListener::run()
{
    const bool ok = transfer() && ! threadShouldExit() && ! cut.load (std::memory_order_relaxed);
    deadline.stopThread (-1);
    // Here, not on the message thread: freeing a big file takes a while.
    if (! ok)
        archiveFile.deleteFile();
    succeeded.store (ok, std::memory_order_relaxed);
    finished.store (true, std::memory_order_release);
    if (! ok)
        return;

    // A whole archive waits for its owner: taken, or removed here when the download is dropped
    // (the browser closed) before anyone took it.
    while (! kept.load (std::memory_order_acquire) && ! threadShouldExit())
        wait (-1);
    if (! kept.load (std::memory_order_acquire))
        archiveFile.deleteFile();
}

std::unique_ptr<juce::WebInputStream> qv_PresetManagerDownloadListener::open (const juce::URL& url)
{
    // Redirects are read here, one at a time, so each can be checked before it is followed.
    auto stream = std::make_unique<juce::WebInputStream> (url, false);
    stream->withConnectionTimeout (limits.connectionTimeoutMs);
    stream->withNumRedirectsToFollow (0);
    {
        const juce::ScopedLock lock (streamLock);
        if (threadShouldExit() || cut.load (std::memory_order_relaxed))
            return {};
        activeStream = stream.get();
    }
    return stream;
}

bool qv_PresetManagerDownloadListener::transfer()
{
    archiveFile.deleteFile();
    if (! isFetchable (address))
        return false;

    // Declared before the guard, so the destructor can no longer reach it when it goes.
    std::unique_ptr<juce::WebInputStream> stream;
    const juce::ScopeGuard forget { [this]
    {
        const juce::ScopedLock lock (streamLock);
        activeStream = nullptr;
    } };

    auto url = address;
    for (int hop = 0;; ++hop)
    {
        {
            const juce::ScopedLock lock (streamLock);
            activeStream = nullptr;
        }
        stream = open (url);
        if (stream == nullptr)
            return false;

        const bool connected = stream->connect (nullptr);
        const int status = stream->getStatusCode();
        statusCode.store (status, std::memory_order_relaxed);
        if (! connected || threadShouldExit() || pastDeadline())
            return false;
        if (! isRedirect (status))
            break;

        auto next = resolve (url, stream->getResponseHeaders().getValue ("Location", {}));
        if (hop >= maximumRedirects || ! isFetchable (next) || ! isSameSite (address, next) || ! isSameSite (url, next))
            return false;
        // Moved, not copied: JUCE's copy of the URL's empty post data passes memcpy a null pointer.
        url = std::move (next);
    }

    if (stream->getStatusCode() != 200)
        return false;

    const auto total = stream->getTotalLength();
    const bool known = total > 0;
    lengthKnown.store (known, std::memory_order_relaxed);
    if (total > limits.maximumBytes)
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
            if (pastDeadline())
                return false;
            if (known && received >= total)
                break;
            // With a known length never ask past its end: the read waits for every byte asked.
            const int wanted = known ? (int) juce::jmin ((juce::int64) blockSize, total - received) : blockSize;
            const int n = stream->read (buffer, wanted);
            if (n > 0)
            {
                // The cap holds before the bytes reach the disk.
                if (received + n > limits.maximumBytes)
                    return false;
                // Every zip archive begins with an entry's header: junk is refused at its first
                // bytes, not at the cap.
                for (int i = 0; i < n && received + i < (juce::int64) sizeof (zipSignature); ++i)
                    if (buffer[i] != zipSignature[received + i])
                        return false;
                if (! out.write (buffer, (size_t) n))
                    return false;
                received += n;
                bytesReceived.store (received, std::memory_order_relaxed);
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

    // A stream that ended in an error (cut short, given up as stalled, the connection lost) ends
    // like a whole body without a length: only its error tells them apart.
    if (threadShouldExit() || stream->isError() || ! written || received < (juce::int64) sizeof (zipSignature))
        return false;
    return ! known || received == total;
}
