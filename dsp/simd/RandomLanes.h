#pragma once

#include "dsp/simd/Lanes.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// Four of juce::Random's 48-bit linear congruential sequences side by side (seed = seed *
// 0x5deece66d + 11, modulo 2^48), one per lane, each giving exactly the numbers its own
// generator gives. x86 has no four-lane 64-bit multiply, but the step needs only a 32 x 32 -> 64
// product (the seed's low half by the multiplier's) and the lowest 16 bits of the two cross terms,
// which one 16-bit multiply-add gives; so a step is a handful of operations on two registers.
struct RandomLanes
{
#if VELLOMAR_NATIVE_SSE
    __m128i first, second; // lanes 0 and 1, lanes 2 and 3: one 64-bit seed each
#else
    std::uint64_t v[4];
#endif

    // From and to four seeds (any 64-bit integer type) in 16-byte aligned memory.
    template <typename Int64>
    VELLOMAR_LANE_OP static RandomLanes load (const Int64* p) noexcept
    {
        static_assert (sizeof (Int64) == 8 && std::is_integral_v<Int64>);
#if VELLOMAR_NATIVE_SSE
        return { _mm_load_si128 (reinterpret_cast<const __m128i*> (p)), _mm_load_si128 (reinterpret_cast<const __m128i*> (p + 2)) };
#else
        RandomLanes r;
        std::memcpy (r.v, p, sizeof (r.v));
        return r;
#endif
    }

    template <typename Int64>
    VELLOMAR_LANE_OP void store (Int64* p) const noexcept
    {
        static_assert (sizeof (Int64) == 8 && std::is_integral_v<Int64>);
#if VELLOMAR_NATIVE_SSE
        _mm_store_si128 (reinterpret_cast<__m128i*> (p), first);
        _mm_store_si128 (reinterpret_cast<__m128i*> (p + 2), second);
#else
        std::memcpy (p, v, sizeof (v));
#endif
    }

    // Every lane one draw on. A seed's bits above 47 are left as they fall: no later step or
    // number depends on them (seed48 gives a seed as juce::Random holds it).
    VELLOMAR_LANE_OP RandomLanes stepped() const noexcept
    {
#if VELLOMAR_NATIVE_SSE
        const Constants& k = constants();
        return { stepped (first, k), stepped (second, k) };
#else
        RandomLanes r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = v[i] * 0x5deece66dULL + 11;
        return r;
#endif
    }

    // The number juce::Random::nextFloat gives for the draw that left each lane at its seed:
    // bits 16 to 47 over 2^32, rounded once to float, and just below 1 where that rounds to 1.
    VELLOMAR_LANE_OP FloatLanes unitFloats() const noexcept
    {
#if VELLOMAR_NATIVE_SSE
        const Constants& k = constants();
        const __m128 value = _mm_movelh_ps (unitFloatsOf (first, k), unitFloatsOf (second, k));
        const __m128 isOne = _mm_cmpeq_ps (value, _mm_load_ps (k.one));
        return { _mm_or_ps (_mm_and_ps (isOne, _mm_load_ps (k.belowOne)), _mm_andnot_ps (isOne, value)) };
#else
        FloatLanes r;
        for (int i = 0; i < 4; ++i)
        {
            const float f = (float) (std::uint32_t) (v[i] >> 16) / 4294967296.0f;
            r.v[i] = f == 1.0f ? 0.99999988f : f;
        }
        return r;
#endif
    }

    template <typename Int64>
    static Int64 seed48 (Int64 seed) noexcept { return (Int64) ((std::uint64_t) seed & 0xffffffffffffULL); }

private:
#if VELLOMAR_NATIVE_SSE
    // The constants, each twice (one per 64-bit half), read as memory operands: the compiler
    // would otherwise build every 64-bit constant from a scalar at each use.
    struct alignas (16) Constants
    {
        std::uint64_t crossFactors[2], lowMultiplier[2], increment[2], middleBits[2], sixteenExponent[2];
        double sixteen[2];
        float one[4], belowOne[4];
    };

    static const Constants& constants() noexcept
    {
        static constexpr Constants k { { 0xe66d000500000000ULL, 0xe66d000500000000ULL }, // words 0, 0, 5, 0xe66d
                                       { 0xdeece66dULL, 0xdeece66dULL },
                                       { 11, 11 },
                                       { 0xffffffff0000ULL, 0xffffffff0000ULL },
                                       { 0x4030000000000000ULL, 0x4030000000000000ULL },
                                       { 16.0, 16.0 },
                                       { 1.0f, 1.0f, 1.0f, 1.0f },
                                       { 0.99999988f, 0.99999988f, 0.99999988f, 0.99999988f } }; // 1 - 2^-23
        const Constants* p = &k;
        asm ("" : "+r"(p) : "m"(*p));
        return *p;
    }

    VELLOMAR_LANE_OP static __m128i ints (const std::uint64_t (&x)[2]) noexcept { return _mm_load_si128 (reinterpret_cast<const __m128i*> (x)); }

    // s * 0x5deece66d mod 2^48 = lo * 0xdeece66d + ((hi * 0xdeece66d + lo * 5) mod 2^16) * 2^32,
    // lo and hi the seed's bits 0-31 and 32-47. The cross terms' lowest 16 bits need only the
    // seed's 16-bit words 0 and 2: set side by side in the upper half of each seed, one multiply-add
    // of words gives their sum there (signed words give the same lowest 16 bits).
    VELLOMAR_LANE_OP static __m128i stepped (__m128i s, const Constants& k) noexcept
    {
        const __m128i words = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s, _MM_SHUFFLE (2, 0, 1, 1)), _MM_SHUFFLE (2, 0, 1, 1));
        const __m128i cross = _mm_madd_epi16 (words, ints (k.crossFactors));
        const __m128i low = _mm_mul_epu32 (s, ints (k.lowMultiplier));
        return _mm_add_epi64 (_mm_add_epi64 (low, cross), ints (k.increment));
    }

    // Bits 16-47 placed in a double's fraction under the exponent of 16: 16 + bits / 2^32
    // exactly; less 16, the quotient exactly; then rounded once to float.
    VELLOMAR_LANE_OP static __m128 unitFloatsOf (__m128i s, const Constants& k) noexcept
    {
        const __m128i bits = _mm_or_si128 (_mm_and_si128 (s, ints (k.middleBits)), ints (k.sixteenExponent));
        return _mm_cvtpd_ps (_mm_sub_pd (_mm_castsi128_pd (bits), _mm_load_pd (k.sixteen)));
    }
#endif
};
