#pragma once

#include <juce_events/juce_events.h>
#include <memory>
#include <vector>

// Objects whose destruction waits for a worker thread of theirs, handed over when their owner
// goes while that worker may still run: a transfer cut off as the browser closes ends only when
// its read returns (up to a second), an unpacking after its entry. The spent data of a rescan
// (a big library's old tree and list) goes here too, and a closing browser's favourites writer
// with the stars it still has to write. They are destroyed on a thread of this object's, so
// the message thread never waits for them. Whatever is left when
// JUCE shuts down (the plug-in's last instance closes) is waited for then, before the library
// can be unloaded.
class RetiredWorkers : private juce::Thread,
                       private juce::DeletedAtShutdown
{
public:
    // Takes the object, which must need nothing its owner held, and destroys it soon elsewhere.
    static void retire (std::shared_ptr<void> object);
    // Whether everything retired so far is gone within the time (for tests).
    static bool waitUntilIdle (int timeoutMs);

    ~RetiredWorkers() override;

private:
    RetiredWorkers();
    void run() override;

    juce::CriticalSection lock;
    std::vector<std::shared_ptr<void>> pending;

    JUCE_DECLARE_NON_COPYABLE (RetiredWorkers)
};
