#pragma once

#include <array>
#include <cstddef>
#include <emmintrin.h>

// Small helpers for code that runs four channels in the lanes of one SSE register.
namespace LaneMath
{
// Per lane: yes where the mask is set, no elsewhere.
inline __m128 select (__m128 mask, __m128 yes, __m128 no) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, yes), _mm_andnot_ps (mask, no));
}

inline __m128 absolute (__m128 v) noexcept
{
    return _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
}

inline __m128 laneMask (bool b0, bool b1, bool b2, bool b3) noexcept
{
    return _mm_castsi128_ps (_mm_setr_epi32 (b0 ? -1 : 0, b1 ? -1 : 0, b2 ? -1 : 0, b3 ? -1 : 0));
}

// The lanes whose bit is set, as a mask.
inline __m128 maskOfBits (int bits) noexcept
{
    return laneMask ((bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0);
}
// One float field of four objects, a lane each.
template <typename Owner>
inline __m128 gather (const std::array<Owner*, 4>& owners, float Owner::*field) noexcept
{
    return _mm_setr_ps (owners[0]->*field, owners[1]->*field, owners[2]->*field, owners[3]->*field);
}

// The lanes back into that field of the four objects.
template <typename Owner>
inline void scatter (__m128 v, const std::array<Owner*, 4>& owners, float Owner::*field) noexcept
{
    alignas (16) float values[4];
    _mm_store_ps (values, v);
    for (std::size_t i = 0; i < 4; ++i)
        owners[i]->*field = values[i];
}
} // namespace LaneMath
