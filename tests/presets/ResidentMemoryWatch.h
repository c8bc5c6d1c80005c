#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <unistd.h>

// How far the process's resident memory rose above its level at construction, sampled every
// millisecond on a thread of its own while the object lives.
class ResidentMemoryWatch : private juce::Thread
{
public:
    // Under the sanitizers resident memory holds their shadow and the freed blocks ASan keeps in
    // quarantine, so it says nothing of the program's own use: bounds hold in the plain builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr bool meaningful = false;
#else
    static constexpr bool meaningful = true;
#endif
    // The sanitizers run code several times slower; time bounds stretch by this much under them.
    static constexpr unsigned slowdown = meaningful ? 1u : 8u;

    ResidentMemoryWatch() : juce::Thread ("Resident memory watch"), base (residentBytes())
    {
        peak = base;
        startThread();
    }

    ~ResidentMemoryWatch() override { stopThread (2000); }

    juce::int64 peakGrowth()
    {
        sample();
        return peak.load() - base;
    }

    static juce::int64 residentBytes()
    {
        juce::FileInputStream in (juce::File ("/proc/self/statm"));
        const auto fields = juce::StringArray::fromTokens (in.readEntireStreamAsString(), " ", "");
        return fields[1].getLargeIntValue() * (juce::int64) sysconf (_SC_PAGESIZE);
    }

private:
    void sample()
    {
        const auto now = residentBytes();
        auto seen = peak.load();
        while (now > seen && ! peak.compare_exchange_weak (seen, now)) {}
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            sample();
            juce::Thread::sleep (1);
        }
    }

    const juce::int64 base;
    std::atomic<juce::int64> peak { 0 };
};
