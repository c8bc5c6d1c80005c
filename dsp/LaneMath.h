#pragma once

#include "dsp/simd/Lanes.h"

#include <array>
#include <cstddef>

// Small helpers for code that runs four channels in lanes.
namespace LaneMath
{
// Per lane: yes where the mask is set, no elsewhere.
using ::select;

inline FloatLanes absolute (FloatLanes v) noexcept { return ::abs (v); }

inline FloatLanes laneMask (bool b0, bool b1, bool b2, bool b3) noexcept
{
    return Lane::asFloats (IntLanes::of (b0 ? -1 : 0, b1 ? -1 : 0, b2 ? -1 : 0, b3 ? -1 : 0));
}

// The lanes whose bit is set, as a mask.
inline FloatLanes maskOfBits (int bits) noexcept { return FloatLanes::maskOfBits (bits); }

// One float field of four objects, a lane each.
template <typename Owner>
inline FloatLanes gather (const std::array<Owner*, 4>& owners, float Owner::*field) noexcept
{
    return FloatLanes::of (owners[0]->*field, owners[1]->*field, owners[2]->*field, owners[3]->*field);
}

// The field that `field` picks (an accessor, as filter sections give) of four objects, a lane
// each; a zero for a missing object.
template <typename Owner, typename Field>
inline FloatLanes gatherField (const std::array<Owner*, 4>& owners, Field field) noexcept
{
    const auto at = [&owners, &field] (std::size_t i) { return owners[i] != nullptr ? field (*owners[i]) : 0.0f; };
    return FloatLanes::of (at (0), at (1), at (2), at (3));
}

// A filter section in lanes takes the coefficients of up to four single filters of the same
// shape.
template <typename LaneSection, typename Filter>
inline void takeCoefficients (LaneSection& lanes, const std::array<Filter*, 4>& filters) noexcept
{
    LaneSection::eachCoefficient ([&] (auto field) { field (lanes) = gatherField (filters, field); });
}
} // namespace LaneMath
