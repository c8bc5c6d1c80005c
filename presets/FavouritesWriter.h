#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <vector>

// Writes the browser's star changes to the favourites file on a thread of its own, so a star
// never waits for the disk. Changes are applied in the order given, each read, changed and
// replaced under the library's lock, so the file ends as the last change leaves it and a star
// another browser added meanwhile is kept. Destroying the writer first writes what is queued.
class FavouritesWriter : private juce::Thread
{
public:
    using Change = std::function<void (juce::StringArray&)>;

    explicit FavouritesWriter (const juce::File& presetRoot);
    ~FavouritesWriter() override;

    // Queues a change and returns at once.
    void add (Change change);
    // Waits until every change queued so far is in the file; false when the time ran out.
    bool waitUntilWritten (int timeoutMs);
    // Why the last write failed since the last call, or empty.
    juce::String takeProblem();

private:
    void run() override;

    const juce::File root;
    juce::CriticalSection lock;
    std::vector<Change> queued;
    int added = 0, written = 0;
    juce::String problem;
    juce::WaitableEvent wake, progressed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FavouritesWriter)
};
