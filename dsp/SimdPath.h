#pragma once

#include "dsp/simd/Lanes.h"


// The hot lane kernels are built twice: for plain SSE2, which every x86-64 processor has, and
// for processors with AVX2, with AVX's three-operand encoding of the very same 128-bit
// operations, which spares the register copies SSE2's two-operand form needs. Both give
// identical results (the same IEEE operations in the same order, never a fused multiply-add:
// the tape model turns a last-bit difference into a different trajectory); the AVX2 build runs
// where the processor and the system support it. The lane type's portable form has one build.
// Each object that runs the kernels holds its own choice (allowAvx), so tests and the cost probe
// can compare the two builds on one instance without touching any other.
namespace SimdPath
{
namespace detail
{
extern const bool avxPresent;
} // namespace detail

inline bool avxAvailable() noexcept { return detail::avxPresent; }

// Whether the AVX2 build runs for an object that allows it: available, and allowed.
inline bool useAvx (bool allowed) noexcept { return allowed && detail::avxPresent; }
} // namespace SimdPath

// A kernel body, inlined into both builds of its caller.
#define VELLOMAR_KERNEL inline __attribute__ ((always_inline))
// The two builds of a caller; kept out of line so the dispatching call stays small.
#if VELLOMAR_NATIVE_SSE
 #define VELLOMAR_AVX_BUILD __attribute__ ((target ("avx2"), noinline))
#else
 #define VELLOMAR_AVX_BUILD __attribute__ ((noinline))
#endif
#define VELLOMAR_BASELINE_BUILD __attribute__ ((noinline))
