#pragma once

#include <cstdint>

/** Counts heap allocations made on threads that asked to be watched (the audio thread while it
    runs the plug-in). A malloc hook in the host: under AddressSanitizer or ThreadSanitizer
    through the sanitizer's allocator hooks (their runtime owns malloc and calls into it while
    it starts, before a replacement of ours could work), otherwise by wrapping glibc's allocator.
*/
namespace AllocationCounter
{
void watchThisThread (bool shouldWatch) noexcept;
std::int64_t count() noexcept;
void reset() noexcept;
bool isAvailable() noexcept;

// The counter's own check, on the calling thread: resets the count, makes one allocation while
// watching and gives the count, which is 1 when the counter works (a zero elsewhere proves
// nothing otherwise). The count is left at that.
std::int64_t countOneAllocation() noexcept;
} // namespace AllocationCounter
