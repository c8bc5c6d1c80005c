#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace clapwrapper
{
/** A change made on the plug-in's side (the editor) that the host must hear about. */
struct HostBoundEvent
{
    enum class Kind : std::uint8_t { value, gestureBegin, gestureEnd };

    Kind kind = Kind::value;
    int parameterIndex = 0;
    double plainValue = 0.0;
};

/** Fixed-capacity queue from any producer thread to the single consumer that runs process or
    flush. Producers serialise on a spin lock; the consumer never takes it and never allocates.
*/
class OutputEventQueue
{
public:
    bool push (const HostBoundEvent& event) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (writeLock);
        const auto scope = fifo.write (1);

        if (scope.blockSize1 + scope.blockSize2 == 0)
            return false;

        items[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = event;
        return true;
    }

    bool peek (HostBoundEvent& event) const noexcept
    {
        if (fifo.getNumReady() == 0)
            return false;

        int start1, size1, start2, size2;
        fifo.prepareToRead (1, start1, size1, start2, size2);
        event = items[(size_t) (size1 > 0 ? start1 : start2)];
        return true;
    }

    void pop() noexcept { fifo.finishedRead (1); }

    bool isEmpty() const noexcept { return fifo.getNumReady() == 0; }

private:
    static constexpr int capacity = 4096;
    mutable juce::AbstractFifo fifo { capacity };
    std::array<HostBoundEvent, (size_t) capacity> items {};
    juce::SpinLock writeLock;
};
} // namespace clapwrapper
