/*
 * Queues favourites changes and applies them on a thread of its own. add stores a change and
 * counts it. run takes everything queued as one batch, passes it to
 * PresetLibraryScan::updateFavourites and counts it as written. waitUntilWritten waits until the
 * written count reaches the added count it saw on entry. The queue, both counters and the last
 * problem share one lock, and two events wake the thread and the waiters.
 */
#include "presets/FavouritesWriter.h"

#include "presets/PresetLibraryScan.h"

FavouritesWriter::FavouritesWriter (const juce::File& presetRoot) : juce::Thread ("Favourites writer"), root (presetRoot)
{
    startThread();
}

FavouritesWriter::~FavouritesWriter()
{
    // The thread leaves only with nothing queued, so no star is lost when its browser goes.
    signalThreadShouldExit();
    wake.signal();
    // There is no time limit, because run returns only after a swap finds the queue empty.
    stopThread (-1);
}

void FavouritesWriter::add (Change change)
{
    {
        const juce::ScopedLock held (lock);
        queued.push_back (std::move (change));
        ++added;
    }
    wake.signal();
}

bool FavouritesWriter::waitUntilWritten (int timeoutMs)
{
    // Negative timeouts count as zero, so the call then checks once and returns.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    int target = 0;
    {
        const juce::ScopedLock held (lock);
        target = added;
    }
    for (;;)
    {
        {
            const juce::ScopedLock held (lock);
            if (written >= target)
                return true;
        }
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            return false;
        // Wakes at least every 50 ms, so the end time is checked even if no signal comes.
        progressed.wait ((int) juce::jmin ((juce::uint32) 50, end - now));
    }
}

juce::String FavouritesWriter::takeProblem()
{
    const juce::ScopedLock held (lock);
    auto taken = problem;
    problem.clear();
    return taken;
}

void FavouritesWriter::run()
{
    for (;;)
    {
        std::vector<Change> batch;
        {
            const juce::ScopedLock held (lock);
            batch.swap (queued);
        }
        if (batch.empty())
        {
            if (threadShouldExit())
                return;
            // Sleeps until add or the destructor signals; a change queued before the wait has
            // already set the event.
            wake.wait (-1);
            continue;
        }

        // One read and one write for everything queued meanwhile, applied in order.
        juce::StringArray favourites;
        juce::String failed;
        // All changes in the batch are applied in the order they were added, to the one list read
        // from the file.
        PresetLibraryScan::updateFavourites (root, [&batch] (juce::StringArray& list)
        {
            for (auto& change : batch)
                change (list);
        }, favourites, failed);
        {
            const juce::ScopedLock held (lock);
            // A failed batch still counts as written, so waiters never hang on it; the reason is
            // kept for takeProblem.
            written += (int) batch.size();
            if (failed.isNotEmpty())
                problem = failed;
        }
        progressed.signal();
    }
}
