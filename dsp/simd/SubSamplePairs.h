#pragma once

#include "dsp/simd/Lanes.h"

#include <cstring>

// Two consecutive sub-samples side by side: for the four lanes eight floats, for one lane two.
// Written with the compiler's own vector type rather than one instruction set's, so each build
// maps it after inlining: one register in the AVX build, two SSE registers in the plain SSE2
// build, plain floats for one lane. Every element takes the same IEEE operation as the
// sub-sample alone would, so a pair gives exactly what two single steps give.
// A pair is never passed or returned by value, so no calling convention is involved.

template <typename Sample>
struct SubSamplePair;

template <>
struct SubSamplePair<float>
{
    typedef float Type __attribute__ ((vector_size (2 * sizeof (float))));
};

template <>
struct SubSamplePair<FloatLanes>
{
    typedef float Type __attribute__ ((vector_size (2 * sizeof (FloatLanes))));
};

namespace LanePair
{
template <typename Sample>
using Of = typename SubSamplePair<Sample>::Type;

// p[0] first, p[1] second; p needs no more alignment than a Sample.
template <typename Sample>
VELLOMAR_LANE_OP void load (Of<Sample>& pair, const Sample* p) noexcept
{
    std::memcpy (&pair, p, sizeof (pair));
}

template <typename Sample>
VELLOMAR_LANE_OP Sample first (const Of<Sample>& p) noexcept
{
    Sample s;
    std::memcpy (&s, &p, sizeof (s));
    return s;
}

template <typename Sample>
VELLOMAR_LANE_OP Sample second (const Of<Sample>& p) noexcept
{
    Sample s;
    std::memcpy (&s, reinterpret_cast<const char*> (&p) + sizeof (Sample), sizeof (s));
    return s;
}
} // namespace LanePair
