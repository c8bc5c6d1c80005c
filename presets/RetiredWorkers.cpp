#include "presets/RetiredWorkers.h"

namespace
{
// Retiring happens on the message thread and so does JUCE's shutdown; the lock keeps a test's
// wait from another thread safe too.
juce::CriticalSection instanceLock;
RetiredWorkers* instance = nullptr;
std::atomic<int> outstandingAll { 0 };
} // namespace

RetiredWorkers::RetiredWorkers() : juce::Thread ("Retired preset workers")
{
    startThread();
}

RetiredWorkers::~RetiredWorkers()
{
    // Whatever is retired from here on goes to a new object, not into this one's last batch.
    {
        const juce::ScopedLock sl (instanceLock);
        instance = nullptr;
    }
    // The object being destroyed finishes; the rest go here.
    stopThread (-1);
    std::vector<std::shared_ptr<void>> rest;
    {
        const juce::ScopedLock sl (lock);
        rest.swap (pending);
    }
    const auto count = (int) rest.size();
    rest.clear();
    outstandingAll -= count;
}

void RetiredWorkers::retire (std::shared_ptr<void> object)
{
    if (object == nullptr)
        return;
    const juce::ScopedLock sl (instanceLock);
    if (instance == nullptr)
        instance = new RetiredWorkers();
    ++outstandingAll;
    {
        const juce::ScopedLock pendingLock (instance->lock);
        instance->pending.push_back (std::move (object));
    }
    instance->notify();
}

bool RetiredWorkers::waitUntilIdle (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (outstandingAll.load() > 0)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

void RetiredWorkers::run()
{
    while (! threadShouldExit())
    {
        std::vector<std::shared_ptr<void>> batch;
        {
            const juce::ScopedLock sl (lock);
            batch.swap (pending);
        }
        if (batch.empty())
        {
            wait (-1);
            continue;
        }
        const auto count = (int) batch.size();
        batch.clear(); // each destructor waits for its own worker
        outstandingAll -= count;
    }
}
