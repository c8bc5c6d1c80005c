#pragma once

#include <cstdint>

/** Counts heap allocations made on threads that asked to be watched (the audio thread while it
    runs the plug-in). A malloc hook in the host: under AddressSanitizer through its allocator
    hooks, otherwise by wrapping glibc's allocator.
*/
namespace AllocationCounter
{
void watchThisThread (bool shouldWatch) noexcept;
std::int64_t count() noexcept;
void reset() noexcept;
bool isAvailable() noexcept;
} // namespace AllocationCounter
