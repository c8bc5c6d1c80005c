#include "dsp/TapeChannelQuad.h"

#include "dsp/SimdPath.h"

#include "dsp/InlineRandom.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
__m128 select (__m128 mask, __m128 yes, __m128 no) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, yes), _mm_andnot_ps (mask, no));
}

__m128 absolute (__m128 v) noexcept
{
    return _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
}

// e^x for the lanes that need it, from the same library function as the channel alone: at high
// drive the model's step amplifies a last-bit difference of the exponential into an audible
// one, so every lane must see exactly the value a lone channel sees.
VELLOMAR_KERNEL __m128 exponent (__m128 x, int laneBits) noexcept
{
    alignas (16) float v[4];
    _mm_store_ps (v, x);
    // Lanes that take the series keep whatever they hold: their result is not used.
    if (laneBits & 1) v[0] = std::exp (v[0]);
    if (laneBits & 2) v[1] = std::exp (v[1]);
    if (laneBits & 4) v[2] = std::exp (v[2]);
    if (laneBits & 8) v[3] = std::exp (v[3]);
    return _mm_load_ps (v);
}

// Zero for zeros and denormals (any sign), the value otherwise.
__m128 flushDenormals (__m128 v) noexcept
{
    const __m128i exponentBits = _mm_and_si128 (_mm_castps_si128 (v), _mm_set1_epi32 (0x7f800000));
    const __m128 isTiny = _mm_castsi128_ps (_mm_cmpeq_epi32 (exponentBits, _mm_setzero_si128()));
    return _mm_andnot_ps (isTiny, v);
}
} // namespace

//==============================================================================
inline __attribute__ ((always_inline)) __m128 TapeChannelQuad::Lanes::slope (__m128 h, __m128 m) const noexcept
{
    const __m128 q = _mm_div_ps (_mm_add_ps (h, _mm_mul_ps (meanField, m)), shape);

    // The Langevin function and its slope: the series near zero, one exponential elsewhere
    // (both are evaluated, each lane keeps its own; the exponential first, while few values
    // are live across its calls).
    const __m128 absQ = absolute (q);
    const __m128 nearZero = _mm_cmplt_ps (absQ, _mm_set1_ps (0.3f));

    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 e = exponent (_mm_mul_ps (_mm_set1_ps (-2.0f), absQ), ~_mm_movemask_ps (nearZero) & 15);
    const __m128 oneMinusE = _mm_sub_ps (one, e);
    const __m128 inverseQ = _mm_div_ps (one, q);
    const __m128 signOfQ = _mm_and_ps (q, _mm_set1_ps (-0.0f));
    const __m128 coth = _mm_or_ps (absolute (_mm_div_ps (_mm_add_ps (one, e), oneMinusE)), signOfQ);
    const __m128 fullL = _mm_sub_ps (coth, inverseQ);
    const __m128 fullS = _mm_sub_ps (_mm_mul_ps (inverseQ, inverseQ),
                                     _mm_div_ps (_mm_mul_ps (_mm_set1_ps (4.0f), e), _mm_mul_ps (oneMinusE, oneMinusE)));

    const __m128 q2 = _mm_mul_ps (q, q);
    __m128 seriesL = _mm_add_ps (_mm_set1_ps (2.0f / 945.0f), _mm_mul_ps (q2, _mm_set1_ps (-1.0f / 4725.0f)));
    seriesL = _mm_add_ps (_mm_set1_ps (-1.0f / 45.0f), _mm_mul_ps (q2, seriesL));
    seriesL = _mm_add_ps (_mm_set1_ps (1.0f / 3.0f), _mm_mul_ps (q2, seriesL));
    seriesL = _mm_mul_ps (q, seriesL);
    __m128 seriesS = _mm_add_ps (_mm_set1_ps (-1.0f / 675.0f), _mm_mul_ps (q2, _mm_set1_ps (2.0f / 10395.0f)));
    seriesS = _mm_add_ps (_mm_set1_ps (2.0f / 189.0f), _mm_mul_ps (q2, seriesS));
    seriesS = _mm_add_ps (_mm_set1_ps (-1.0f / 15.0f), _mm_mul_ps (q2, seriesS));
    seriesS = _mm_add_ps (_mm_set1_ps (1.0f / 3.0f), _mm_mul_ps (q2, seriesS));

    const __m128 langevin = select (nearZero, seriesL, fullL);
    const __m128 langevinSlope = select (nearZero, seriesS, fullS);

    const __m128 anhysteretic = _mm_mul_ps (saturation, langevin);
    const __m128 anhystereticSlope = _mm_mul_ps (slopeScale, langevinSlope);
    const __m128 gap = _mm_sub_ps (anhysteretic, m);
    const __m128 denominator = _mm_sub_ps (_mm_mul_ps (direction, coercivity), _mm_mul_ps (meanField, gap));

    const __m128 full = _mm_add_ps (_mm_div_ps (_mm_div_ps (gap, denominator), onePlusC),
                                    _mm_mul_ps (reversibleShare, anhystereticSlope));
    const __m128 degenerate = _mm_cmplt_ps (absolute (denominator), _mm_set1_ps (1.0e-9f));
    return select (degenerate, anhystereticSlope, full);
}

void TapeChannelQuad::Lanes::takeSettings() noexcept
{
    slopeScale = _mm_div_ps (saturation, shape);
    onePlusC = _mm_add_ps (_mm_set1_ps (1.0f), reversibility);
    reversibleShare = _mm_div_ps (reversibility, onePlusC);
}

VELLOMAR_KERNEL __m128 TapeChannelQuad::Lanes::step (__m128 x) noexcept
{
    const __m128 h0 = previousField;
    const __m128 m0 = magnetisation;
    const __m128 h = _mm_mul_ps (x, driveGain);
    const __m128 dH = _mm_sub_ps (h, h0);
    const __m128 absDH = absolute (dH);

    // Tiny changes keep the previous direction, so noise does not flip the loop.
    const __m128 turns = _mm_cmpgt_ps (absDH, _mm_set1_ps (1.0e-6f));
    const __m128 newDirection = select (_mm_cmpgt_ps (dH, _mm_setzero_ps()), _mm_set1_ps (1.0f), _mm_set1_ps (-1.0f));
    direction = select (turns, newDirection, direction);

    const __m128 half = _mm_mul_ps (_mm_set1_ps (0.5f), dH);
    const __m128 k1 = slope (h0, m0);
    const __m128 hHalf = _mm_add_ps (h0, half);
    const __m128 k2 = slope (hHalf, _mm_add_ps (m0, _mm_mul_ps (half, k1)));
    __m128 m;

    if (fourthOrder)
    {
        const __m128 k3 = slope (hHalf, _mm_add_ps (m0, _mm_mul_ps (half, k2)));
        const __m128 k4 = slope (_mm_add_ps (h0, dH), _mm_add_ps (m0, _mm_mul_ps (dH, k3)));
        const __m128 two = _mm_set1_ps (2.0f);
        __m128 sum = _mm_add_ps (k1, _mm_mul_ps (two, k2));
        sum = _mm_add_ps (sum, _mm_mul_ps (two, k3));
        sum = _mm_add_ps (sum, k4);
        m = _mm_add_ps (m0, _mm_mul_ps (_mm_div_ps (dH, _mm_set1_ps (6.0f)), sum));
    }
    else
    {
        m = _mm_add_ps (m0, _mm_mul_ps (dH, k2));
    }

    // No step at all for a field that did not move (NaN compares false and steps, as alone).
    const __m128 still = _mm_cmplt_ps (absDH, _mm_set1_ps (1.0e-9f));
    m = select (still, m0, m);

    const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (m, m), _mm_setzero_ps());
    m = _mm_and_ps (finite, m);

    const __m128 limit = _mm_mul_ps (_mm_set1_ps (1.05f), saturation);
    m = _mm_min_ps (_mm_max_ps (m, _mm_sub_ps (_mm_setzero_ps(), limit)), limit);

    previousField = flushDenormals (h);
    magnetisation = flushDenormals (m);
    return magnetisation;
}

//==============================================================================
namespace
{
std::array<WowFlutterModulator*, 4> modulatorsOf (const std::array<qvsp_tape_hysteresis*, 4>& t) noexcept
{
    return { &t[0]->modulator, &t[1]->modulator, &t[2]->modulator, &t[3]->modulator };
}

__m128 gather (const std::array<WowFlutterModulator*, 4>& m, float WowFlutterModulator::*field) noexcept
{
    return _mm_setr_ps (m[0]->*field, m[1]->*field, m[2]->*field, m[3]->*field);
}

void scatter (__m128 v, const std::array<WowFlutterModulator*, 4>& m, float WowFlutterModulator::*field) noexcept
{
    alignas (16) float values[4];
    _mm_store_ps (values, v);
    for (size_t i = 0; i < 4; ++i)
        m[i]->*field = values[i];
}

__m128 laneMask (bool b0, bool b1, bool b2, bool b3) noexcept
{
    return _mm_castsi128_ps (_mm_setr_epi32 (b0 ? -1 : 0, b1 ? -1 : 0, b2 ? -1 : 0, b3 ? -1 : 0));
}

// The lanes whose bit is set, as a mask.
__m128 maskOfBits (int bits) noexcept
{
    return laneMask ((bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0);
}

constexpr float twoPi = 6.2831855f;
} // namespace

void TapeChannelQuad::TransportLanes::take (const std::array<WowFlutterModulator*, 4>& m) noexcept
{
    using W = WowFlutterModulator;
    wowPhase = gather (m, &W::wowPhase);
    wowIncrement = gather (m, &W::wowIncrement);
    flutterPhase = gather (m, &W::flutterPhase);
    flutterIncrement = gather (m, &W::flutterIncrement);
    randomWalk = gather (m, &W::randomWalk);
    randomWalkCoefficient = gather (m, &W::randomWalkCoefficient);
    wowRateMultiplier = gather (m, &W::wowRateMultiplier);
    flutterScale = _mm_mul_ps (_mm_set1_ps (0.35f), gather (m, &W::flutterDepth));
    nominalDelay = gather (m, &W::nominalDelay);
    excursionScale = gather (m, &W::excursionScale);
    longestDelay = _mm_sub_ps (gather (m, &W::maximumDelay), _mm_set1_ps (2.0f));
    spliceGain = gather (m, &W::spliceGain);
    spliceTarget = gather (m, &W::spliceTarget);
    spliceAttack = gather (m, &W::spliceAttack);
    spliceRelease = gather (m, &W::spliceRelease);
    pitchMask = laneMask (m[0]->splicePitch, m[1]->splicePitch, m[2]->splicePitch, m[3]->splicePitch);
    ampMask = laneMask (m[0]->spliceAmp, m[1]->spliceAmp, m[2]->spliceAmp, m[3]->spliceAmp);
    spliceState = _mm_setr_epi32 (m[0]->spliceState, m[1]->spliceState, m[2]->spliceState, m[3]->spliceState);
    rateCounter = _mm_setr_epi32 (m[0]->rateCounter, m[1]->rateCounter, m[2]->rateCounter, m[3]->rateCounter);
    linePosition = _mm_setr_epi32 (m[0]->linePosition, m[1]->linePosition, m[2]->linePosition, m[3]->linePosition);
    lineLast = _mm_sub_epi32 (_mm_setr_epi32 ((int) m[0]->line.size(), (int) m[1]->line.size(),
                                              (int) m[2]->line.size(), (int) m[3]->line.size()),
                              _mm_set1_epi32 (1));

    bool allowed[4];
    alignas (16) float chance[4];
    for (size_t i = 0; i < 4; ++i)
    {
        auto& t = *m[i];
        allowed[i] = t.spliceRate > 1.0e-4f && t.sampleRate > 0.0;
        // The chance a lone modulator would take: its cached one while the rate is unchanged.
        chance[i] = t.spliceRate == t.chanceRate ? t.splicePerSample : static_cast<float> (t.spliceRate / t.sampleRate);
        spliceDepth[i] = t.spliceDepth;
        spliceRate[i] = t.spliceRate;
        seeds[i] = t.random.getSeed();
        lines[i] = t.line.data();
    }
    chanceAllowed = laneMask (allowed[0], allowed[1], allowed[2], allowed[3]);
    splicePerSample = _mm_load_ps (chance);
    drewChance = 0;
}

void TapeChannelQuad::TransportLanes::give (const std::array<WowFlutterModulator*, 4>& m) const noexcept
{
    using W = WowFlutterModulator;
    scatter (wowPhase, m, &W::wowPhase);
    scatter (flutterPhase, m, &W::flutterPhase);
    scatter (randomWalk, m, &W::randomWalk);
    scatter (wowRateMultiplier, m, &W::wowRateMultiplier);
    scatter (spliceGain, m, &W::spliceGain);
    scatter (spliceTarget, m, &W::spliceTarget);

    alignas (16) int states[4], counters[4], positions[4];
    alignas (16) float chance[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (states), spliceState);
    _mm_store_si128 (reinterpret_cast<__m128i*> (counters), rateCounter);
    _mm_store_si128 (reinterpret_cast<__m128i*> (positions), linePosition);
    _mm_store_ps (chance, splicePerSample);
    for (size_t i = 0; i < 4; ++i)
    {
        auto& t = *m[i];
        t.spliceState = states[i];
        t.rateCounter = counters[i];
        t.linePosition = positions[i];
        t.random.setSeed (seeds[i]);
        if ((drewChance >> i) & 1)
        {
            t.chanceRate = spliceRate[i];
            t.splicePerSample = chance[i];
        }
    }
}

namespace
{
// The seed after one draw of juce::Random's sequence, stepped as InlineRandom steps it.
inline juce::int64 stepped (juce::int64 seed) noexcept
{
    InlineRandom r;
    r.setSeed (seed);
    r.nextInt();
    return r.getSeed();
}

inline float nextFloat (juce::int64& seed) noexcept
{
    InlineRandom r;
    r.setSeed (seed);
    const float value = r.nextFloat();
    seed = r.getSeed();
    return value;
}

// The same pointer, but one the compiler cannot trace back to its object: accesses through it
// stay plain memory accesses. Without it the compiler broadcasts a memory constant from a scalar
// at every use, and picks stored lanes out of their vector one shuffle at a time.
template <typename T>
inline T* opaque (T* p) noexcept
{
    asm ("" : "+r"(p) : "m"(*p));
    return p;
}

// The transport's constants in all four lanes.
struct LaneConstants
{
    __m128 one, two, fifth, six, wowShare, walkShare, sineShare, pitchDrop, hundredth, fullTurn;
    __m128 sixteenBits, bitsScale, belowOne, sign;
    alignas (16) int oneInt[4], twoInt[4], lowHalf[4], lastOfInterval[4];
};

#define VELLOMAR_LANES(x) { x, x, x, x }
alignas (16) const LaneConstants laneConstants {
    VELLOMAR_LANES (1.0f), VELLOMAR_LANES (2.0f), VELLOMAR_LANES (0.2f), VELLOMAR_LANES (6.0f),
    VELLOMAR_LANES (0.65f), VELLOMAR_LANES (0.3f), VELLOMAR_LANES (0.7f), VELLOMAR_LANES (-500.0f),
    VELLOMAR_LANES (0.01f), VELLOMAR_LANES (twoPi), VELLOMAR_LANES (65536.0f),
    VELLOMAR_LANES (1.0f / 4294967296.0f), VELLOMAR_LANES (1.0f - std::numeric_limits<float>::epsilon()),
    VELLOMAR_LANES (-0.0f),
    VELLOMAR_LANES (1), VELLOMAR_LANES (2), VELLOMAR_LANES (0xffff),
    VELLOMAR_LANES (WowFlutterModulator::wowRateInterval - 1)
};
#undef VELLOMAR_LANES

inline __m128i ints (const int (&lanes)[4]) noexcept
{
    return _mm_load_si128 (reinterpret_cast<const __m128i*> (lanes));
}

// InlineRandom::nextFloat's number for the draws that left four lanes at these seeds: bits 16
// to 47 of each. The two 16-bit halves convert exactly and their sum rounds once, as the lone
// conversion of the whole 32 bits does; the scale by 2^-32 is exact.
inline __m128 floatsOf (const juce::int64* seedsAfter, const LaneConstants& k) noexcept
{
    const __m128i lower = _mm_srli_epi64 (_mm_load_si128 (reinterpret_cast<const __m128i*> (seedsAfter)), 16);
    const __m128i upper = _mm_srli_epi64 (_mm_load_si128 (reinterpret_cast<const __m128i*> (seedsAfter + 2)), 16);
    const __m128i bits = _mm_castps_si128 (_mm_shuffle_ps (_mm_castsi128_ps (lower), _mm_castsi128_ps (upper),
                                                           _MM_SHUFFLE (2, 0, 2, 0)));
    const __m128 high = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srli_epi32 (bits, 16)), k.sixteenBits);
    const __m128 low = _mm_cvtepi32_ps (_mm_and_si128 (bits, ints (k.lowHalf)));
    const __m128 value = _mm_mul_ps (_mm_add_ps (high, low), k.bitsScale);
    return select (_mm_cmpeq_ps (value, k.one), k.belowOne, value);
}

inline void storeInts (void* p, __m128i v) noexcept { _mm_store_si128 (static_cast<__m128i*> (p), v); }
inline __m128 asFloats (__m128i v) noexcept { return _mm_castsi128_ps (v); }
inline __m128i asInts (__m128 v) noexcept { return _mm_castps_si128 (v); }
} // namespace

template <int count>
VELLOMAR_KERNEL __m128 TapeChannelQuad::TransportLanes::run (__m128 x, __m128 wowDepth) noexcept
{
    constexpr int runningBits = (1 << count) - 1;

    // The sines from the library, exactly as a lone modulator takes them; first, since a call
    // loses every vector register.
    alignas (16) float a[4], b[4];
    _mm_store_ps (a, wowPhase);
    _mm_store_ps (b, flutterPhase);
    for (int i = 0; i < count; ++i)
    {
        a[i] = std::sin (a[i]);
        b[i] = std::sin (b[i]);
    }

    const LaneConstants& k = *opaque (&laneConstants);
    const __m128 one = k.one;
    const __m128 two = k.two;
    const __m128i oneInt = ints (k.oneInt);

    // Each lane draws in its own order: the walk, then (idle) the splice chance, then (starting)
    // the splice target; the wow rate last, further down.
    const __m128 idleMask = _mm_and_ps (asFloats (_mm_cmpeq_epi32 (spliceState, _mm_setzero_si128())), chanceAllowed);
    const int idle = _mm_movemask_ps (idleMask) & runningBits;
    alignas (16) juce::int64 afterWalk[4] = {}, afterChance[4] = {};
    for (int i = 0; i < count; ++i)
    {
        afterWalk[i] = stepped (seeds[i]);
        afterChance[i] = stepped (afterWalk[i]);
        seeds[i] = (idle >> i) & 1 ? afterChance[i] : afterWalk[i];
    }
    drewChance |= idle;

    const int started = _mm_movemask_ps (_mm_and_ps (idleMask, _mm_cmplt_ps (floatsOf (afterChance, k), splicePerSample)))
                        & runningBits;
    if (started != 0)
    {
        // A splice starts and dips in this very sample.
        alignas (16) float targets[4];
        _mm_store_ps (targets, spliceTarget);
        for (int i = 0; i < count; ++i)
            if ((started >> i) & 1)
                targets[i] = 1.0f - (0.5f * nextFloat (seeds[i]) + 0.5f) * (0.99f * spliceDepth[i]);
        spliceTarget = _mm_load_ps (targets);
        spliceState = asInts (select (maskOfBits (started), asFloats (oneInt), asFloats (spliceState)));
    }

    const __m128 walkDraw = floatsOf (afterWalk, k);
    const __m128 walk = _mm_add_ps (randomWalk, _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (_mm_mul_ps (two, walkDraw), one), randomWalk),
                                                            randomWalkCoefficient));

    const __m128 w = _mm_div_ps (wowDepth, k.fifth);

    // The squared term makes the wow one-sided: the tape mostly drags, rarely rushes.
    const __m128 wowSine = _mm_load_ps (a);
    const __m128 wow = _mm_mul_ps (_mm_add_ps (wowSine, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (k.six, w), wowSine), wowSine)),
                                   _mm_mul_ps (k.wowShare, wowDepth));
    const __m128 flutter = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (k.walkShare, walk),
                                                   _mm_mul_ps (k.sineShare, _mm_load_ps (b))),
                                       flutterScale);
    const __m128 modulation = _mm_add_ps (wow, flutter);

    const __m128 gain = spliceGain;
    const __m128 spliceOffset = _mm_and_ps (pitchMask, _mm_mul_ps (_mm_sub_ps (one, gain), k.pitchDrop));
    __m128 d = _mm_add_ps (_mm_add_ps (nominalDelay, _mm_mul_ps (excursionScale, modulation)), spliceOffset);

    // Keep the read inside the line whatever the depths or the splice ask for.
    d = select (_mm_cmplt_ps (d, two), two, _mm_min_ps (longestDelay, d));

    // Write, then read d samples back with linear interpolation (both read points are below
    // twice the size); the writes and reads themselves are per lane.
    const __m128i whole = _mm_cvttps_epi32 (d);
    const __m128 fraction = _mm_sub_ps (d, _mm_cvtepi32_ps (whole));
    const __m128i position = linePosition;
    __m128i first = _mm_add_epi32 (position, whole);
    __m128i second = _mm_add_epi32 (first, oneInt);
    const __m128i size = _mm_add_epi32 (lineLast, oneInt);
    first = _mm_sub_epi32 (first, _mm_and_si128 (size, _mm_cmpgt_epi32 (first, lineLast)));
    second = _mm_sub_epi32 (second, _mm_and_si128 (size, _mm_cmpgt_epi32 (second, lineLast)));

    struct alignas (16) Places
    {
        int at[4], first[4], second[4];
        float in[4];
    } places;
    storeInts (places.at, position);
    storeInts (places.first, first);
    storeInts (places.second, second);
    _mm_store_ps (places.in, x);
    const Places* const p = opaque (&places);
    alignas (16) float newer[4] = {}, older[4] = {};
    for (int i = 0; i < count; ++i)
    {
        float* const samples = lines[i];
        samples[p->at[i]] = p->in[i];
        newer[i] = samples[p->first[i]];
        older[i] = samples[p->second[i]];
    }
    const __m128 newerSample = _mm_load_ps (newer);
    const __m128 y = _mm_add_ps (newerSample, _mm_mul_ps (fraction, _mm_sub_ps (_mm_load_ps (older), newerSample)));

    // The line moves back one place, wrapping from the start to its end.
    const __m128i moved = _mm_add_epi32 (_mm_sub_epi32 (position, oneInt),
                                         _mm_and_si128 (size, _mm_cmpeq_epi32 (position, _mm_setzero_si128())));

    // Splices: dipping towards the target, then recovering towards 1.
    const __m128 dipping = asFloats (_mm_cmpeq_epi32 (spliceState, oneInt));
    const __m128 recovering = asFloats (_mm_cmpeq_epi32 (spliceState, ints (k.twoInt)));
    // One glide serves both: towards the target at the attack rate, towards 1 at the release rate.
    // An idle lane glides at rate 0: its gain (1 whenever it is idle) gains exactly zero.
    const __m128 towards = select (dipping, spliceTarget, one);
    const __m128 rate = _mm_or_ps (_mm_and_ps (dipping, spliceAttack), _mm_and_ps (recovering, spliceRelease));
    const __m128 glided = _mm_add_ps (gain, _mm_mul_ps (_mm_sub_ps (towards, gain), rate));
    const __m128 hundredth = k.hundredth;
    const __m128 dipDone = _mm_and_ps (dipping, _mm_cmplt_ps (_mm_andnot_ps (k.sign, _mm_sub_ps (glided, spliceTarget)), hundredth));
    const __m128 recoveryDone = _mm_and_ps (recovering, _mm_cmplt_ps (_mm_sub_ps (one, glided), hundredth));
    const __m128 newGain = select (recoveryDone, one, glided);
    const __m128i newState = asInts (select (dipDone, asFloats (ints (k.twoInt)), _mm_andnot_ps (recoveryDone, asFloats (spliceState))));

    // The wow rate wanders: a new multiplier every interval of the lane's own samples.
    __m128i counter = _mm_add_epi32 (rateCounter, oneInt);
    const int due = _mm_movemask_ps (asFloats (_mm_cmpgt_epi32 (counter, ints (k.lastOfInterval))))
                    & runningBits;
    if (due != 0)
    {
        alignas (16) float multipliers[4], depths[4];
        _mm_store_ps (multipliers, wowRateMultiplier);
        _mm_store_ps (depths, w);
        for (int i = 0; i < count; ++i)
            if ((due >> i) & 1)
                multipliers[i] = 1.0f + (2.0f * nextFloat (seeds[i]) - 1.0f) * 1.2f * depths[i];
        wowRateMultiplier = _mm_load_ps (multipliers);
        counter = _mm_andnot_si128 (asInts (maskOfBits (due)), counter);
    }

    // Subtracting zero leaves a phase below a full turn exactly as it was.
    const __m128 turn = k.fullTurn;
    const __m128 wowNext = _mm_add_ps (wowPhase, _mm_mul_ps (wowIncrement, wowRateMultiplier));
    const __m128 flutterNext = _mm_add_ps (flutterPhase, flutterIncrement);
    const __m128 newWowPhase = _mm_sub_ps (wowNext, _mm_and_ps (_mm_cmpge_ps (wowNext, turn), turn));
    const __m128 newFlutterPhase = _mm_sub_ps (flutterNext, _mm_and_ps (_mm_cmpge_ps (flutterNext, turn), turn));

    if constexpr (count < 4)
    {
        // Resting lanes keep every value they had.
        const __m128 running = maskOfBits (runningBits);
        wowPhase = select (running, newWowPhase, wowPhase);
        flutterPhase = select (running, newFlutterPhase, flutterPhase);
        randomWalk = select (running, walk, randomWalk);
        spliceGain = select (running, newGain, spliceGain);
        spliceState = asInts (select (running, asFloats (newState), asFloats (spliceState)));
        rateCounter = asInts (select (running, asFloats (counter), asFloats (rateCounter)));
        linePosition = asInts (select (running, asFloats (moved), asFloats (linePosition)));
    }
    else
    {
        wowPhase = newWowPhase;
        flutterPhase = newFlutterPhase;
        randomWalk = walk;
        spliceGain = newGain;
        spliceState = newState;
        rateCounter = counter;
        linePosition = moved;
    }

    return select (ampMask, _mm_mul_ps (y, newGain), y);
}

__m128 TapeChannelQuad::TransportLanes::process (__m128 x, __m128 wowDepth, int count) noexcept
{
    return runFor (x, wowDepth, count);
}

VELLOMAR_KERNEL __m128 TapeChannelQuad::TransportLanes::runFor (__m128 x, __m128 wowDepth, int count) noexcept
{
    switch (count)
    {
        case 4: return run<4> (x, wowDepth);
        case 3: return run<3> (x, wowDepth);
        case 2: return run<2> (x, wowDepth);
        case 1: return run<1> (x, wowDepth);
        default: return _mm_setzero_ps();
    }
}

//==============================================================================
void TapeChannelQuad::prepare (int oversamplingFactor)
{
    oversampler.prepare (oversamplingFactor);
    runningCount = 4;
}

void TapeChannelQuad::resetLanes (int laneMask) noexcept
{
    oversampler.resetLanes (laneMask);
}

namespace
{
__m128 gather (const std::array<qvsp_tape_hysteresis*, 4>& tapes, float qvsp_tape_hysteresis::*field) noexcept
{
    return _mm_setr_ps (tapes[0]->*field, tapes[1]->*field, tapes[2]->*field, tapes[3]->*field);
}

void scatter (__m128 v, const std::array<qvsp_tape_hysteresis*, 4>& tapes, float qvsp_tape_hysteresis::*field) noexcept
{
    alignas (16) float values[4];
    _mm_store_ps (values, v);
    for (size_t i = 0; i < 4; ++i)
        tapes[i]->*field = values[i];
}

__m128 gather (const std::array<qvsp_filter_velkin*, 4>& filters, float qvsp_filter_velkin::*field) noexcept
{
    return _mm_setr_ps (filters[0]->*field, filters[1]->*field, filters[2]->*field, filters[3]->*field);
}

void scatter (__m128 v, const std::array<qvsp_filter_velkin*, 4>& filters, float qvsp_filter_velkin::*field) noexcept
{
    alignas (16) float values[4];
    _mm_store_ps (values, v);
    for (size_t i = 0; i < 4; ++i)
        filters[i]->*field = values[i];
}

std::array<qvsp_filter_velkin*, 4> highShelvesOf (const std::array<qvsp_tape_hysteresis*, 4>& t) noexcept
{
    return { &t[0]->tone.highShelf, &t[1]->tone.highShelf, &t[2]->tone.highShelf, &t[3]->tone.highShelf };
}

std::array<qvsp_filter_velkin*, 4> lowShelvesOf (const std::array<qvsp_tape_hysteresis*, 4>& t) noexcept
{
    return { &t[0]->tone.lowShelf, &t[1]->tone.lowShelf, &t[2]->tone.lowShelf, &t[3]->tone.lowShelf };
}

std::array<qvsp_filter_rbj*, 4> preEmphasisOf (const std::array<qvsp_tape_hysteresis*, 4>& t) noexcept
{
    return { &t[0]->preEmphasis, &t[1]->preEmphasis, &t[2]->preEmphasis, &t[3]->preEmphasis };
}

std::array<qvsp_filter_rbj*, 4> deEmphasisOf (const std::array<qvsp_tape_hysteresis*, 4>& t) noexcept
{
    return { &t[0]->deEmphasis, &t[1]->deEmphasis, &t[2]->deEmphasis, &t[3]->deEmphasis };
}
} // namespace

void TapeChannelQuad::OnePoleLanes::takeCoefficients (const std::array<qvsp_filter_velkin*, 4>& f) noexcept
{
    b0 = gather (f, &qvsp_filter_velkin::b0);
    b1 = gather (f, &qvsp_filter_velkin::b1);
    a1 = gather (f, &qvsp_filter_velkin::a1);
}

void TapeChannelQuad::OnePoleLanes::take (const std::array<qvsp_filter_velkin*, 4>& f) noexcept
{
    takeCoefficients (f);
    x1 = gather (f, &qvsp_filter_velkin::x1);
    y1 = gather (f, &qvsp_filter_velkin::y1);
    y2 = gather (f, &qvsp_filter_velkin::y2);
}

void TapeChannelQuad::OnePoleLanes::give (const std::array<qvsp_filter_velkin*, 4>& f) const noexcept
{
    scatter (x1, f, &qvsp_filter_velkin::x1);
    scatter (y1, f, &qvsp_filter_velkin::y1);
    scatter (y2, f, &qvsp_filter_velkin::y2);
}

VELLOMAR_KERNEL __m128 TapeChannelQuad::OnePoleLanes::process (__m128 x) noexcept
{
    const __m128 y = _mm_add_ps (_mm_add_ps (_mm_mul_ps (b1, x1), _mm_mul_ps (b0, x)), _mm_mul_ps (a1, y1));
    y2 = y1;
    x1 = x;
    y1 = y;
    return y;
}

void TapeChannelQuad::takeToneSettings (const std::array<qvsp_tape_hysteresis*, 4>& tapes) noexcept
{
    highShelf.takeCoefficients (highShelvesOf (tapes));
    lowShelf.takeCoefficients (lowShelvesOf (tapes));
}

void TapeChannelQuad::beginBlock (const std::array<qvsp_tape_hysteresis*, 4>& tapes) noexcept
{
    using T = qvsp_tape_hysteresis;
    hysteresis.saturation = gather (tapes, &T::saturation);
    hysteresis.shape = gather (tapes, &T::anhystereticShape);
    hysteresis.meanField = gather (tapes, &T::meanField);
    hysteresis.reversibility = gather (tapes, &T::reversibility);
    hysteresis.coercivity = gather (tapes, &T::coercivity);
    hysteresis.driveGain = gather (tapes, &T::driveGain);
    hysteresis.magnetisation = gather (tapes, &T::magnetisation);
    hysteresis.previousField = gather (tapes, &T::previousField);
    hysteresis.direction = gather (tapes, &T::direction);
    hysteresis.fourthOrder = tapes[0]->useFourthOrder != 0;
    hysteresis.takeSettings();

    wetShare = gather (tapes, &T::saturationMix);
    dryShare = _mm_sub_ps (_mm_set1_ps (1.0f), wetShare);

    preEmphasis.take (preEmphasisOf (tapes));
    deEmphasis.take (deEmphasisOf (tapes));
    highShelf.take (highShelvesOf (tapes));
    lowShelf.take (lowShelvesOf (tapes));
    transport.take (modulatorsOf (tapes));
}

void TapeChannelQuad::endBlock (const std::array<qvsp_tape_hysteresis*, 4>& tapes) noexcept
{
    using T = qvsp_tape_hysteresis;
    scatter (hysteresis.magnetisation, tapes, &T::magnetisation);
    scatter (hysteresis.previousField, tapes, &T::previousField);
    scatter (hysteresis.direction, tapes, &T::direction);
    preEmphasis.give (preEmphasisOf (tapes));
    deEmphasis.give (deEmphasisOf (tapes));
    highShelf.give (highShelvesOf (tapes));
    lowShelf.give (lowShelvesOf (tapes));
    transport.give (modulatorsOf (tapes));
}

void TapeChannelQuad::process (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output,
                               int count) noexcept
{
    if (SimdPath::useAvx())
        processAvx (tapes, input, output, count);
    else
        processBaseline (tapes, input, output, count);
}

VELLOMAR_AVX_BUILD void TapeChannelQuad::processAvx (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input,
                                                      float* output, int count) noexcept
{
    processLanes (tapes, input, output, count);
}

VELLOMAR_BASELINE_BUILD void TapeChannelQuad::processBaseline (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input,
                                       float* output, int count) noexcept
{
    processLanes (tapes, input, output, count);
}

VELLOMAR_KERNEL void TapeChannelQuad::processLanes (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input,
                                                    float* output, int count) noexcept
{
    if (count != runningCount)
    {
        if (count < 4)
            oversampler.holdUpperLanes();
        else
            oversampler.resumeUpperLanes();
        runningCount = count;
    }

    // Resting lanes keep every value they had.
    __m128 before[19];
    if (count < 4)
    {
        __m128* b = before;
        for (auto v : { hysteresis.magnetisation, hysteresis.previousField, hysteresis.direction })
            *b++ = v;
        for (auto* f : { &preEmphasis, &deEmphasis })
            for (auto v : { f->x1, f->x2, f->y1, f->y2, f->offset })
                *b++ = v;
        for (auto* f : { &highShelf, &lowShelf })
            for (auto v : { f->x1, f->y1, f->y2 })
                *b++ = v;
    }

    alignas (16) float in[4] = {};
    for (int i = 0; i < count; ++i)
        in[i] = input[i];

    // A non-finite sample would stay in the emphasis filters' history for good; it is silence.
    __m128 x = _mm_load_ps (in);
    x = _mm_and_ps (_mm_cmpeq_ps (_mm_sub_ps (x, x), _mm_setzero_ps()), x);

    __m128 sub[4];
    // Without oversampling the filters would only pass the sample through.
    const int factor = oversampler.getFactor();
    const __m128 emphasised = preEmphasis.process (x);
    if (factor == 1)
        sub[0] = emphasised;
    else
        oversampler.processUp (emphasised, sub);

    for (int j = 0; j < factor; ++j)
        sub[j] = _mm_add_ps (_mm_mul_ps (dryShare, sub[j]), _mm_mul_ps (wetShare, hysteresis.step (sub[j])));

    const __m128 atHostRate = factor == 1 ? sub[0] : oversampler.processDown (sub);
    const __m128 shaped = lowShelf.process (highShelf.process (deEmphasis.process (atHostRate)));

    if (count < 4)
    {
        const __m128 running = _mm_castsi128_ps (_mm_setr_epi32 (-1, count > 1 ? -1 : 0, 0, 0));
        const __m128* b = before;
        auto keep = [running, &b] (__m128& now) { now = select (running, now, *b++); };
        keep (hysteresis.magnetisation);
        keep (hysteresis.previousField);
        keep (hysteresis.direction);
        for (auto* f : { &preEmphasis, &deEmphasis })
        {
            keep (f->x1);
            keep (f->x2);
            keep (f->y1);
            keep (f->y2);
            keep (f->offset);
        }
        for (auto* f : { &highShelf, &lowShelf })
        {
            keep (f->x1);
            keep (f->y1);
            keep (f->y2);
        }
    }

    // The owner sets the wow depth before every sample.
    const __m128 wowDepth = _mm_setr_ps (tapes[0]->modulator.wowDepth, tapes[1]->modulator.wowDepth,
                                         tapes[2]->modulator.wowDepth, tapes[3]->modulator.wowDepth);
    const __m128 y = transport.runFor (shaped, wowDepth, count);
    if (count == 4)
    {
        _mm_storeu_ps (output, y);
        return;
    }
    alignas (16) float out[4];
    _mm_store_ps (out, y);
    for (int i = 0; i < count; ++i)
        output[i] = out[i];
}
