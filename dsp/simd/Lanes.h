#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Four floats (FloatLanes) or four 32-bit integers (IntLanes) side by side, with the operations
// the tape chain's kernels need. On x86-64 each is one SSE register, and the same code compiles
// for plain SSE2 and with AVX's encoding (see SimdPath); elsewhere, or with
// VELLOMAR_PORTABLE_SIMD, each is a plain array of four whose loops the compiler maps to the
// machine's own vector unit. Both forms give the same results: the same IEEE operations in the
// same order, never a fused multiply-add, rounding to nearest.
// A comparison gives a mask: every bit of a lane set where it holds, clear where not.
#if ! defined (VELLOMAR_PORTABLE_SIMD) && (defined (__SSE2__) || defined (__x86_64__))
 #define VELLOMAR_NATIVE_SSE 1
 #include <emmintrin.h>
#else
 #define VELLOMAR_NATIVE_SSE 0
#endif

#define VELLOMAR_LANE_OP inline __attribute__ ((always_inline))

struct IntLanes;

struct FloatLanes
{
#if VELLOMAR_NATIVE_SSE
    __m128 v;
#else
    alignas (16) float v[4];
#endif

    static constexpr int size = 4;

    VELLOMAR_LANE_OP static FloatLanes broadcast (float x) noexcept
    {
#if VELLOMAR_NATIVE_SSE
        return { _mm_set1_ps (x) };
#else
        return { { x, x, x, x } };
#endif
    }

    VELLOMAR_LANE_OP static FloatLanes of (float a, float b, float c, float d) noexcept
    {
#if VELLOMAR_NATIVE_SSE
        return { _mm_setr_ps (a, b, c, d) };
#else
        return { { a, b, c, d } };
#endif
    }

    VELLOMAR_LANE_OP static FloatLanes zero() noexcept { return broadcast (0.0f); }

    // From and to 16-byte aligned memory.
    VELLOMAR_LANE_OP static FloatLanes load (const float* p) noexcept
    {
#if VELLOMAR_NATIVE_SSE
        return { _mm_load_ps (p) };
#else
        FloatLanes r;
        std::memcpy (r.v, p, sizeof (r.v));
        return r;
#endif
    }

    VELLOMAR_LANE_OP static FloatLanes loadUnaligned (const float* p) noexcept
    {
#if VELLOMAR_NATIVE_SSE
        return { _mm_loadu_ps (p) };
#else
        return load (p);
#endif
    }

    VELLOMAR_LANE_OP void store (float* p) const noexcept
    {
#if VELLOMAR_NATIVE_SSE
        _mm_store_ps (p, v);
#else
        std::memcpy (p, v, sizeof (v));
#endif
    }

    VELLOMAR_LANE_OP void storeUnaligned (float* p) const noexcept
    {
#if VELLOMAR_NATIVE_SSE
        _mm_storeu_ps (p, v);
#else
        std::memcpy (p, v, sizeof (v));
#endif
    }

    // One lane's value; slow, for set-up and tests.
    float lane (int i) const noexcept
    {
        alignas (16) float values[4];
        store (values);
        return values[i & 3];
    }

    // Lane i's value for a kernel (i fixed when compiled): one shuffle at most.
    template <int i>
    VELLOMAR_LANE_OP float laneAt() const noexcept
    {
        static_assert (i >= 0 && i < 4);
#if VELLOMAR_NATIVE_SSE
        if constexpr (i == 0)
            return _mm_cvtss_f32 (v);
        else
            return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (i, i, i, i)));
#else
        return v[i];
#endif
    }

    // A mask of the lanes whose bit in `bits` is set (bit 0 is lane 0).
    VELLOMAR_LANE_OP static FloatLanes maskOfBits (int bits) noexcept;

    // Bit i set where lane i's sign bit is (a mask's set lanes).
    VELLOMAR_LANE_OP int signBits() const noexcept
    {
#if VELLOMAR_NATIVE_SSE
        return _mm_movemask_ps (v);
#else
        int bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= (int) (bitsOf (v[i]) >> 31) << i;
        return bits;
#endif
    }

    VELLOMAR_LANE_OP bool anyLane() const noexcept { return signBits() != 0; }

    // The float bits as integers, and back.
    VELLOMAR_LANE_OP IntLanes bits() const noexcept;

#if ! VELLOMAR_NATIVE_SSE
    static std::uint32_t bitsOf (float x) noexcept { std::uint32_t b; std::memcpy (&b, &x, 4); return b; }
    static float floatOf (std::uint32_t b) noexcept { float x; std::memcpy (&x, &b, 4); return x; }
    template <typename Op>
    VELLOMAR_LANE_OP static FloatLanes each (const FloatLanes& a, const FloatLanes& b, Op op) noexcept
    {
        FloatLanes r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = op (a.v[i], b.v[i]);
        return r;
    }
    template <typename Op>
    VELLOMAR_LANE_OP static FloatLanes eachBits (const FloatLanes& a, const FloatLanes& b, Op op) noexcept
    {
        FloatLanes r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = floatOf (op (bitsOf (a.v[i]), bitsOf (b.v[i])));
        return r;
    }
    template <typename Op>
    VELLOMAR_LANE_OP static FloatLanes eachMask (const FloatLanes& a, const FloatLanes& b, Op op) noexcept
    {
        FloatLanes r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = floatOf (op (a.v[i], b.v[i]) ? 0xffffffffu : 0u);
        return r;
    }
#endif
};

struct IntLanes
{
#if VELLOMAR_NATIVE_SSE
    __m128i v;
#else
    alignas (16) std::int32_t v[4];
#endif

    VELLOMAR_LANE_OP static IntLanes broadcast (std::int32_t x) noexcept
    {
#if VELLOMAR_NATIVE_SSE
        return { _mm_set1_epi32 (x) };
#else
        return { { x, x, x, x } };
#endif
    }

    VELLOMAR_LANE_OP static IntLanes of (std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) noexcept
    {
#if VELLOMAR_NATIVE_SSE
        return { _mm_setr_epi32 (a, b, c, d) };
#else
        return { { a, b, c, d } };
#endif
    }

    VELLOMAR_LANE_OP static IntLanes load (const std::int32_t* p) noexcept
    {
#if VELLOMAR_NATIVE_SSE
        return { _mm_load_si128 (reinterpret_cast<const __m128i*> (p)) };
#else
        IntLanes r;
        std::memcpy (r.v, p, sizeof (r.v));
        return r;
#endif
    }

    VELLOMAR_LANE_OP void store (std::int32_t* p) const noexcept
    {
#if VELLOMAR_NATIVE_SSE
        _mm_store_si128 (reinterpret_cast<__m128i*> (p), v);
#else
        std::memcpy (p, v, sizeof (v));
#endif
    }

    std::int32_t lane (int i) const noexcept
    {
        alignas (16) std::int32_t values[4];
        store (values);
        return values[i & 3];
    }

    // The integers as float bits.
    VELLOMAR_LANE_OP FloatLanes asFloatBits() const noexcept
    {
#if VELLOMAR_NATIVE_SSE
        return { _mm_castsi128_ps (v) };
#else
        FloatLanes r;
        std::memcpy (r.v, v, sizeof (v));
        return r;
#endif
    }

    // Converted to floats (exactly, for magnitudes up to 2^24).
    VELLOMAR_LANE_OP FloatLanes toFloat() const noexcept
    {
#if VELLOMAR_NATIVE_SSE
        return { _mm_cvtepi32_ps (v) };
#else
        FloatLanes r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = (float) v[i];
        return r;
#endif
    }

    template <int n>
    VELLOMAR_LANE_OP IntLanes shiftedLeft() const noexcept
    {
#if VELLOMAR_NATIVE_SSE
        return { _mm_slli_epi32 (v, n) };
#else
        IntLanes r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = (std::int32_t) ((std::uint32_t) v[i] << n);
        return r;
#endif
    }

    // Logical: zeros come in from the top.
    template <int n>
    VELLOMAR_LANE_OP IntLanes shiftedRight() const noexcept
    {
#if VELLOMAR_NATIVE_SSE
        return { _mm_srli_epi32 (v, n) };
#else
        IntLanes r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = (std::int32_t) ((std::uint32_t) v[i] >> n);
        return r;
#endif
    }
};

#if VELLOMAR_NATIVE_SSE
VELLOMAR_LANE_OP FloatLanes operator+ (FloatLanes a, FloatLanes b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
VELLOMAR_LANE_OP FloatLanes operator- (FloatLanes a, FloatLanes b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
VELLOMAR_LANE_OP FloatLanes operator* (FloatLanes a, FloatLanes b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
VELLOMAR_LANE_OP FloatLanes operator/ (FloatLanes a, FloatLanes b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
VELLOMAR_LANE_OP FloatLanes operator& (FloatLanes a, FloatLanes b) noexcept { return { _mm_and_ps (a.v, b.v) }; }
VELLOMAR_LANE_OP FloatLanes operator| (FloatLanes a, FloatLanes b) noexcept { return { _mm_or_ps (a.v, b.v) }; }
VELLOMAR_LANE_OP FloatLanes operator^ (FloatLanes a, FloatLanes b) noexcept { return { _mm_xor_ps (a.v, b.v) }; }
// a with the lanes of the mask cleared.
VELLOMAR_LANE_OP FloatLanes clearedWhere (FloatLanes mask, FloatLanes a) noexcept { return { _mm_andnot_ps (mask.v, a.v) }; }
VELLOMAR_LANE_OP FloatLanes operator< (FloatLanes a, FloatLanes b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
VELLOMAR_LANE_OP FloatLanes operator<= (FloatLanes a, FloatLanes b) noexcept { return { _mm_cmple_ps (a.v, b.v) }; }
VELLOMAR_LANE_OP FloatLanes operator> (FloatLanes a, FloatLanes b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
VELLOMAR_LANE_OP FloatLanes operator>= (FloatLanes a, FloatLanes b) noexcept { return { _mm_cmpge_ps (a.v, b.v) }; }
VELLOMAR_LANE_OP FloatLanes operator== (FloatLanes a, FloatLanes b) noexcept { return { _mm_cmpeq_ps (a.v, b.v) }; }
// The SSE minimum and maximum: b where either is NaN.
VELLOMAR_LANE_OP FloatLanes min (FloatLanes a, FloatLanes b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
VELLOMAR_LANE_OP FloatLanes max (FloatLanes a, FloatLanes b) noexcept { return { _mm_max_ps (a.v, b.v) }; }
// Rounded to the nearest integer, ties to even.
VELLOMAR_LANE_OP IntLanes roundToInt (FloatLanes a) noexcept { return { _mm_cvtps_epi32 (a.v) }; }
// Towards zero.
VELLOMAR_LANE_OP IntLanes truncateToInt (FloatLanes a) noexcept { return { _mm_cvttps_epi32 (a.v) }; }
VELLOMAR_LANE_OP IntLanes FloatLanes::bits() const noexcept { return { _mm_castps_si128 (v) }; }
VELLOMAR_LANE_OP FloatLanes FloatLanes::maskOfBits (int bits) noexcept
{
    return { _mm_castsi128_ps (_mm_setr_epi32 ((bits & 1) != 0 ? -1 : 0, (bits & 2) != 0 ? -1 : 0,
                                               (bits & 4) != 0 ? -1 : 0, (bits & 8) != 0 ? -1 : 0)) };
}

VELLOMAR_LANE_OP IntLanes operator+ (IntLanes a, IntLanes b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
VELLOMAR_LANE_OP IntLanes operator- (IntLanes a, IntLanes b) noexcept { return { _mm_sub_epi32 (a.v, b.v) }; }
VELLOMAR_LANE_OP IntLanes operator& (IntLanes a, IntLanes b) noexcept { return { _mm_and_si128 (a.v, b.v) }; }
VELLOMAR_LANE_OP IntLanes operator| (IntLanes a, IntLanes b) noexcept { return { _mm_or_si128 (a.v, b.v) }; }
VELLOMAR_LANE_OP IntLanes operator== (IntLanes a, IntLanes b) noexcept { return { _mm_cmpeq_epi32 (a.v, b.v) }; }
VELLOMAR_LANE_OP IntLanes operator> (IntLanes a, IntLanes b) noexcept { return { _mm_cmpgt_epi32 (a.v, b.v) }; }
#else
VELLOMAR_LANE_OP FloatLanes operator+ (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::each (a, b, [] (float x, float y) { return x + y; }); }
VELLOMAR_LANE_OP FloatLanes operator- (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::each (a, b, [] (float x, float y) { return x - y; }); }
VELLOMAR_LANE_OP FloatLanes operator* (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::each (a, b, [] (float x, float y) { return x * y; }); }
VELLOMAR_LANE_OP FloatLanes operator/ (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::each (a, b, [] (float x, float y) { return x / y; }); }
VELLOMAR_LANE_OP FloatLanes operator& (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::eachBits (a, b, [] (std::uint32_t x, std::uint32_t y) { return x & y; }); }
VELLOMAR_LANE_OP FloatLanes operator| (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::eachBits (a, b, [] (std::uint32_t x, std::uint32_t y) { return x | y; }); }
VELLOMAR_LANE_OP FloatLanes operator^ (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::eachBits (a, b, [] (std::uint32_t x, std::uint32_t y) { return x ^ y; }); }
VELLOMAR_LANE_OP FloatLanes clearedWhere (FloatLanes mask, FloatLanes a) noexcept { return FloatLanes::eachBits (mask, a, [] (std::uint32_t m, std::uint32_t x) { return ~m & x; }); }
VELLOMAR_LANE_OP FloatLanes operator< (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::eachMask (a, b, [] (float x, float y) { return x < y; }); }
VELLOMAR_LANE_OP FloatLanes operator<= (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::eachMask (a, b, [] (float x, float y) { return x <= y; }); }
VELLOMAR_LANE_OP FloatLanes operator> (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::eachMask (a, b, [] (float x, float y) { return x > y; }); }
VELLOMAR_LANE_OP FloatLanes operator>= (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::eachMask (a, b, [] (float x, float y) { return x >= y; }); }
VELLOMAR_LANE_OP FloatLanes operator== (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::eachMask (a, b, [] (float x, float y) { return x == y; }); }
VELLOMAR_LANE_OP FloatLanes min (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::each (a, b, [] (float x, float y) { return x < y ? x : y; }); }
VELLOMAR_LANE_OP FloatLanes max (FloatLanes a, FloatLanes b) noexcept { return FloatLanes::each (a, b, [] (float x, float y) { return x > y ? x : y; }); }
VELLOMAR_LANE_OP IntLanes roundToInt (FloatLanes a) noexcept
{
    IntLanes r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = (std::int32_t) std::lrint (a.v[i]);
    return r;
}
VELLOMAR_LANE_OP IntLanes truncateToInt (FloatLanes a) noexcept
{
    IntLanes r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = (std::int32_t) a.v[i];
    return r;
}
VELLOMAR_LANE_OP IntLanes FloatLanes::bits() const noexcept
{
    IntLanes r;
    std::memcpy (r.v, v, sizeof (v));
    return r;
}
VELLOMAR_LANE_OP FloatLanes FloatLanes::maskOfBits (int bits) noexcept
{
    FloatLanes r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = floatOf ((bits >> i) & 1 ? 0xffffffffu : 0u);
    return r;
}

template <typename Op>
VELLOMAR_LANE_OP IntLanes eachInt (IntLanes a, IntLanes b, Op op) noexcept
{
    IntLanes r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = (std::int32_t) op ((std::uint32_t) a.v[i], (std::uint32_t) b.v[i]);
    return r;
}
VELLOMAR_LANE_OP IntLanes operator+ (IntLanes a, IntLanes b) noexcept { return eachInt (a, b, [] (std::uint32_t x, std::uint32_t y) { return x + y; }); }
VELLOMAR_LANE_OP IntLanes operator- (IntLanes a, IntLanes b) noexcept { return eachInt (a, b, [] (std::uint32_t x, std::uint32_t y) { return x - y; }); }
VELLOMAR_LANE_OP IntLanes operator& (IntLanes a, IntLanes b) noexcept { return eachInt (a, b, [] (std::uint32_t x, std::uint32_t y) { return x & y; }); }
VELLOMAR_LANE_OP IntLanes operator| (IntLanes a, IntLanes b) noexcept { return eachInt (a, b, [] (std::uint32_t x, std::uint32_t y) { return x | y; }); }
VELLOMAR_LANE_OP IntLanes operator== (IntLanes a, IntLanes b) noexcept
{
    IntLanes r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = a.v[i] == b.v[i] ? -1 : 0;
    return r;
}
VELLOMAR_LANE_OP IntLanes operator> (IntLanes a, IntLanes b) noexcept
{
    IntLanes r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = a.v[i] > b.v[i] ? -1 : 0;
    return r;
}
#endif

VELLOMAR_LANE_OP FloatLanes operator- (FloatLanes a) noexcept { return a ^ FloatLanes::broadcast (-0.0f); }
VELLOMAR_LANE_OP FloatLanes abs (FloatLanes a) noexcept { return clearedWhere (FloatLanes::broadcast (-0.0f), a); }
// Per lane: yes where the mask is set, no elsewhere.
VELLOMAR_LANE_OP FloatLanes select (FloatLanes mask, FloatLanes yes, FloatLanes no) noexcept
{
    return (mask & yes) | clearedWhere (mask, no);
}
VELLOMAR_LANE_OP IntLanes select (IntLanes mask, IntLanes yes, IntLanes no) noexcept
{
    return select (mask.asFloatBits(), yes.asFloatBits(), no.asFloatBits()).bits();
}
// Per lane: yes where a < b (or a > b), no elsewhere and where either is NaN. The same as a
// select on the comparison's mask; written as one operation, the AVX build makes it one blend.
VELLOMAR_LANE_OP FloatLanes selectLess (FloatLanes a, FloatLanes b, FloatLanes yes, FloatLanes no) noexcept
{
#if VELLOMAR_NATIVE_SSE
    return { a.v < b.v ? yes.v : no.v };
#else
    FloatLanes r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = a.v[i] < b.v[i] ? yes.v[i] : no.v[i];
    return r;
#endif
}
VELLOMAR_LANE_OP FloatLanes selectGreater (FloatLanes a, FloatLanes b, FloatLanes yes, FloatLanes no) noexcept
{
    return selectLess (b, a, yes, no);
}
VELLOMAR_LANE_OP FloatLanes& operator+= (FloatLanes& a, FloatLanes b) noexcept { return a = a + b; }
VELLOMAR_LANE_OP FloatLanes& operator-= (FloatLanes& a, FloatLanes b) noexcept { return a = a - b; }
VELLOMAR_LANE_OP FloatLanes& operator*= (FloatLanes& a, FloatLanes b) noexcept { return a = a * b; }

// The same operations on one float, so code written over the sample type also runs one lane
// (a scalar class's own form). Masks are bools.
namespace Lane
{
VELLOMAR_LANE_OP float select (bool mask, float yes, float no) noexcept { return mask ? yes : no; }
VELLOMAR_LANE_OP FloatLanes select (FloatLanes mask, FloatLanes yes, FloatLanes no) noexcept { return ::select (mask, yes, no); }
VELLOMAR_LANE_OP float selectLess (float a, float b, float yes, float no) noexcept { return a < b ? yes : no; }
VELLOMAR_LANE_OP FloatLanes selectLess (FloatLanes a, FloatLanes b, FloatLanes yes, FloatLanes no) noexcept { return ::selectLess (a, b, yes, no); }
VELLOMAR_LANE_OP float selectGreater (float a, float b, float yes, float no) noexcept { return b < a ? yes : no; }
VELLOMAR_LANE_OP FloatLanes selectGreater (FloatLanes a, FloatLanes b, FloatLanes yes, FloatLanes no) noexcept { return ::selectGreater (a, b, yes, no); }
VELLOMAR_LANE_OP float abs (float x) noexcept { return std::abs (x); }
VELLOMAR_LANE_OP FloatLanes abs (FloatLanes x) noexcept { return ::abs (x); }
// As the SSE instructions: the second where either is NaN.
VELLOMAR_LANE_OP float min (float a, float b) noexcept { return a < b ? a : b; }
VELLOMAR_LANE_OP FloatLanes min (FloatLanes a, FloatLanes b) noexcept { return ::min (a, b); }
VELLOMAR_LANE_OP float max (float a, float b) noexcept { return a > b ? a : b; }
VELLOMAR_LANE_OP FloatLanes max (FloatLanes a, FloatLanes b) noexcept { return ::max (a, b); }

// The magnitude of the first with the sign of the second.
VELLOMAR_LANE_OP float copySign (float magnitude, float sign) noexcept { return std::copysign (magnitude, sign); }
VELLOMAR_LANE_OP FloatLanes copySign (FloatLanes magnitude, FloatLanes sign) noexcept
{
    const FloatLanes signBit = FloatLanes::broadcast (-0.0f);
    return ::abs (magnitude) | (sign & signBit);
}

template <typename Sample>
VELLOMAR_LANE_OP Sample constant (float x) noexcept
{
    if constexpr (std::is_same_v<Sample, float>)
        return x;
    else
        return Sample::broadcast (x);
}

// x * 2^n for integers n that keep the result a normal float (-126 to 127), from the bits.
VELLOMAR_LANE_OP float timesPowerOfTwo (float x, float n) noexcept
{
    const auto bits = (std::uint32_t) ((std::int32_t) std::lrint (n) + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, 4);
    return x * scale;
}
VELLOMAR_LANE_OP FloatLanes timesPowerOfTwo (FloatLanes x, FloatLanes n) noexcept
{
    return x * (roundToInt (n) + IntLanes::broadcast (127)).shiftedLeft<23>().asFloatBits();
}

// A non-negative magnitude with the sign of the second (as copySign, one operation shorter).
VELLOMAR_LANE_OP float withSignOf (float magnitude, float sign) noexcept { return std::copysign (magnitude, sign); }
VELLOMAR_LANE_OP FloatLanes withSignOf (FloatLanes magnitude, FloatLanes sign) noexcept
{
    return magnitude | (sign & FloatLanes::broadcast (-0.0f));
}

// Zero for zeros and numbers below the normal range (either sign), the value otherwise.
VELLOMAR_LANE_OP float flushDenormal (float v) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return (bits & 0x7f800000u) == 0 ? 0.0f : v;
}
VELLOMAR_LANE_OP FloatLanes flushDenormal (FloatLanes v) noexcept
{
    const IntLanes exponentBits = v.bits() & IntLanes::broadcast (0x7f800000);
    return clearedWhere ((exponentBits == IntLanes::broadcast (0)).asFloatBits(), v);
}

// The nearest integer (ties to even), its value as a float, and 2^n for n from -126 to 127.
VELLOMAR_LANE_OP std::int32_t nearestInt (float x) noexcept { return (std::int32_t) std::lrint (x); }
VELLOMAR_LANE_OP IntLanes nearestInt (FloatLanes x) noexcept { return roundToInt (x); }
VELLOMAR_LANE_OP float toFloat (std::int32_t n) noexcept { return (float) n; }
VELLOMAR_LANE_OP float powerOfTwo (std::int32_t n) noexcept
{
    const auto bits = (std::uint32_t) (n + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, 4);
    return scale;
}
VELLOMAR_LANE_OP FloatLanes powerOfTwo (IntLanes n) noexcept
{
    return (n + IntLanes::broadcast (127)).shiftedLeft<23>().asFloatBits();
}
// x * 2^n, exactly, for a normal x and integers n that keep the result normal: n added to x's
// exponent bits.
VELLOMAR_LANE_OP float scaledByPowerOfTwo (float x, std::int32_t n) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, 4);
    bits += (std::uint32_t) n << 23;
    std::memcpy (&x, &bits, 4);
    return x;
}
VELLOMAR_LANE_OP FloatLanes scaledByPowerOfTwo (FloatLanes x, IntLanes n) noexcept
{
    return (x.bits() + n.shiftedLeft<23>()).asFloatBits();
}

// Rounded to the nearest whole number, ties to even (the magnitude below 2^22).
VELLOMAR_LANE_OP float rounded (float x) noexcept { return (float) std::lrint (x); }
VELLOMAR_LANE_OP FloatLanes rounded (FloatLanes x) noexcept { return roundToInt (x).toFloat(); }
} // namespace Lane

// The lane operations by name, for kernels written as chains of calls.
namespace Lane
{
VELLOMAR_LANE_OP FloatLanes add (FloatLanes a, FloatLanes b) noexcept { return a + b; }
VELLOMAR_LANE_OP FloatLanes sub (FloatLanes a, FloatLanes b) noexcept { return a - b; }
VELLOMAR_LANE_OP FloatLanes mul (FloatLanes a, FloatLanes b) noexcept { return a * b; }
VELLOMAR_LANE_OP FloatLanes div (FloatLanes a, FloatLanes b) noexcept { return a / b; }
VELLOMAR_LANE_OP FloatLanes bitAnd (FloatLanes a, FloatLanes b) noexcept { return a & b; }
VELLOMAR_LANE_OP FloatLanes bitOr (FloatLanes a, FloatLanes b) noexcept { return a | b; }
VELLOMAR_LANE_OP FloatLanes bitXor (FloatLanes a, FloatLanes b) noexcept { return a ^ b; }
// b with the lanes of mask a cleared.
VELLOMAR_LANE_OP FloatLanes andNot (FloatLanes a, FloatLanes b) noexcept { return clearedWhere (a, b); }
VELLOMAR_LANE_OP FloatLanes less (FloatLanes a, FloatLanes b) noexcept { return a < b; }
VELLOMAR_LANE_OP FloatLanes greater (FloatLanes a, FloatLanes b) noexcept { return a > b; }
VELLOMAR_LANE_OP FloatLanes greaterOrEqual (FloatLanes a, FloatLanes b) noexcept { return a >= b; }
VELLOMAR_LANE_OP FloatLanes equal (FloatLanes a, FloatLanes b) noexcept { return a == b; }
// Set where neither is NaN.
VELLOMAR_LANE_OP FloatLanes ordered (FloatLanes a, FloatLanes b) noexcept { return (a == a) & (b == b); }
VELLOMAR_LANE_OP int signBits (FloatLanes a) noexcept { return a.signBits(); }
VELLOMAR_LANE_OP FloatLanes load (const float* p) noexcept { return FloatLanes::load (p); }
VELLOMAR_LANE_OP FloatLanes loadUnaligned (const float* p) noexcept { return FloatLanes::loadUnaligned (p); }
VELLOMAR_LANE_OP void store (float* p, FloatLanes a) noexcept { a.store (p); }
VELLOMAR_LANE_OP void storeUnaligned (float* p, FloatLanes a) noexcept { a.storeUnaligned (p); }
VELLOMAR_LANE_OP FloatLanes asFloats (IntLanes a) noexcept { return a.asFloatBits(); }
VELLOMAR_LANE_OP IntLanes asInts (FloatLanes a) noexcept { return a.bits(); }
VELLOMAR_LANE_OP FloatLanes toFloat (IntLanes a) noexcept { return a.toFloat(); }

VELLOMAR_LANE_OP IntLanes add (IntLanes a, IntLanes b) noexcept { return a + b; }
VELLOMAR_LANE_OP IntLanes sub (IntLanes a, IntLanes b) noexcept { return a - b; }
VELLOMAR_LANE_OP IntLanes bitAnd (IntLanes a, IntLanes b) noexcept { return a & b; }
VELLOMAR_LANE_OP IntLanes andNot (IntLanes a, IntLanes b) noexcept { return clearedWhere (a.asFloatBits(), b.asFloatBits()).bits(); }
VELLOMAR_LANE_OP IntLanes equal (IntLanes a, IntLanes b) noexcept { return a == b; }
VELLOMAR_LANE_OP IntLanes greater (IntLanes a, IntLanes b) noexcept { return a > b; }
VELLOMAR_LANE_OP IntLanes loadInts (const void* p) noexcept { return IntLanes::load (static_cast<const std::int32_t*> (p)); }
VELLOMAR_LANE_OP void storeInts (void* p, IntLanes a) noexcept { a.store (static_cast<std::int32_t*> (p)); }
} // namespace Lane

// Rearranging lanes, for transforms.
namespace Lane
{
// {a[0], a[1], b[0], b[1]}: two pairs from memory.
VELLOMAR_LANE_OP FloatLanes fromPairs (const float* a, const float* b) noexcept
{
#if VELLOMAR_NATIVE_SSE
    const __m128 low = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (a));
    return { _mm_loadh_pi (low, reinterpret_cast<const __m64*> (b)) };
#else
    return FloatLanes::of (a[0], a[1], b[0], b[1]);
#endif
}

// {a0, a2, b0, b2} and {a1, a3, b1, b3}.
VELLOMAR_LANE_OP FloatLanes evens (FloatLanes a, FloatLanes b) noexcept
{
#if VELLOMAR_NATIVE_SSE
    return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (2, 0, 2, 0)) };
#else
    return FloatLanes::of (a.v[0], a.v[2], b.v[0], b.v[2]);
#endif
}

VELLOMAR_LANE_OP FloatLanes odds (FloatLanes a, FloatLanes b) noexcept
{
#if VELLOMAR_NATIVE_SSE
    return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (3, 1, 3, 1)) };
#else
    return FloatLanes::of (a.v[1], a.v[3], b.v[1], b.v[3]);
#endif
}

// {a3, a2, a1, a0}.
VELLOMAR_LANE_OP FloatLanes reversed (FloatLanes a) noexcept
{
#if VELLOMAR_NATIVE_SSE
    return { _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (0, 1, 2, 3)) };
#else
    return FloatLanes::of (a.v[3], a.v[2], a.v[1], a.v[0]);
#endif
}

// {a2, a3, a0, a1}.
VELLOMAR_LANE_OP FloatLanes swappedHalves (FloatLanes a) noexcept
{
#if VELLOMAR_NATIVE_SSE
    return { _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (1, 0, 3, 2)) };
#else
    return FloatLanes::of (a.v[2], a.v[3], a.v[0], a.v[1]);
#endif
}

// {a1, a0, a3, a2}: each pair's two lanes exchanged (left for right).
VELLOMAR_LANE_OP FloatLanes swappedNeighbours (FloatLanes a) noexcept
{
#if VELLOMAR_NATIVE_SSE
    return { _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (2, 3, 0, 1)) };
#else
    return FloatLanes::of (a.v[1], a.v[0], a.v[3], a.v[2]);
#endif
}

// {a0, a1, b0, b1} and {a2, a3, b2, b3}: the lower or upper pairs of two.
VELLOMAR_LANE_OP FloatLanes lowerPairs (FloatLanes a, FloatLanes b) noexcept
{
#if VELLOMAR_NATIVE_SSE
    return { _mm_movelh_ps (a.v, b.v) };
#else
    return FloatLanes::of (a.v[0], a.v[1], b.v[0], b.v[1]);
#endif
}

VELLOMAR_LANE_OP FloatLanes upperPairs (FloatLanes a, FloatLanes b) noexcept
{
#if VELLOMAR_NATIVE_SSE
    return { _mm_movehl_ps (b.v, a.v) };
#else
    return FloatLanes::of (a.v[2], a.v[3], b.v[2], b.v[3]);
#endif
}

// {a0, b0, a1, b1} and {a2, b2, a3, b3}.
VELLOMAR_LANE_OP FloatLanes interleavedLow (FloatLanes a, FloatLanes b) noexcept
{
#if VELLOMAR_NATIVE_SSE
    return { _mm_unpacklo_ps (a.v, b.v) };
#else
    return FloatLanes::of (a.v[0], b.v[0], a.v[1], b.v[1]);
#endif
}

VELLOMAR_LANE_OP FloatLanes interleavedHigh (FloatLanes a, FloatLanes b) noexcept
{
#if VELLOMAR_NATIVE_SSE
    return { _mm_unpackhi_ps (a.v, b.v) };
#else
    return FloatLanes::of (a.v[2], b.v[2], a.v[3], b.v[3]);
#endif
}

// Rows to columns: four lanes of four as a 4 x 4 matrix, transposed in place.
VELLOMAR_LANE_OP void transpose (FloatLanes& a, FloatLanes& b, FloatLanes& c, FloatLanes& d) noexcept
{
    const FloatLanes ab0 = interleavedLow (a, b), ab1 = interleavedHigh (a, b);
    const FloatLanes cd0 = interleavedLow (c, d), cd1 = interleavedHigh (c, d);
#if VELLOMAR_NATIVE_SSE
    a = { _mm_movelh_ps (ab0.v, cd0.v) };
    b = { _mm_movehl_ps (cd0.v, ab0.v) };
    c = { _mm_movelh_ps (ab1.v, cd1.v) };
    d = { _mm_movehl_ps (cd1.v, ab1.v) };
#else
    a = FloatLanes::of (ab0.v[0], ab0.v[1], cd0.v[0], cd0.v[1]);
    b = FloatLanes::of (ab0.v[2], ab0.v[3], cd0.v[2], cd0.v[3]);
    c = FloatLanes::of (ab1.v[0], ab1.v[1], cd1.v[0], cd1.v[1]);
    d = FloatLanes::of (ab1.v[2], ab1.v[3], cd1.v[2], cd1.v[3]);
#endif
}
} // namespace Lane
