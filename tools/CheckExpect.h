#pragma once

#include <cstdio>

// A failed host check prints where and what, counts into the including file's own `failures`
// and goes on, so one run reports every fault instead of stopping at the first.
#define EXPECT(condition, ...)                                                           \
    do                                                                                   \
    {                                                                                    \
        if (! (condition))                                                               \
        {                                                                                \
            ++failures;                                                                  \
            std::fprintf (stderr, "FAILED %s:%d: %s: ", __FILE__, __LINE__, #condition); \
            std::fprintf (stderr, __VA_ARGS__);                                          \
            std::fprintf (stderr, "\n");                                                 \
        }                                                                                \
    } while (false)
