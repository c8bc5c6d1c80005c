#include "tools/AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace
{
// Static TLS of the executable: reading it never allocates. Volatile, because the compiler takes
// malloc for a call that reads none of our variables: where watching is switched on and off
// around an allocation in one unit (an optimised or batched build), it would drop the first store.
thread_local volatile bool watched = false;
std::atomic<std::int64_t> allocations { 0 };

inline void noteAllocation() noexcept
{
    if (watched)
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's allocation hooks (GCC ships the runtime but not this header).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));

namespace
{
void mallocHook (const volatile void*, std::size_t) { noteAllocation(); }
void freeHook (const volatile void*) {}

struct HookInstaller
{
    HookInstaller() { __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook); }
} hookInstaller;
} // namespace

#else
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

// The executable's definitions come first in the process's symbol lookup, so they also serve
// every library the host loads, the plug-in included.
__attribute__ ((visibility ("default"))) void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

__attribute__ ((visibility ("default"))) void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

__attribute__ ((visibility ("default"))) void* realloc (void* pointer, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

__attribute__ ((visibility ("default"))) void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

__attribute__ ((visibility ("default"))) void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

__attribute__ ((visibility ("default"))) int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr || size == 0 ? 0 : 12; // ENOMEM
}

__attribute__ ((visibility ("default"))) void free (void* pointer)
{
    __libc_free (pointer);
}
}
#endif

namespace AllocationCounter
{
void watchThisThread (bool shouldWatch) noexcept { watched = shouldWatch; }
std::int64_t count() noexcept { return allocations.load(); }
void reset() noexcept { allocations = 0; }
bool isAvailable() noexcept { return true; }

std::int64_t countOneAllocation() noexcept
{
    reset();
    watchThisThread (true);
    static void* volatile probe = nullptr; // volatile, so the optimiser keeps the allocation
    probe = std::malloc (64);
    watchThisThread (false);
    std::free (probe);
    return count();
}
} // namespace AllocationCounter
