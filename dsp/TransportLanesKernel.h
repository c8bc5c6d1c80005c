#pragma once

// The transport lanes' per-sample step, inline: both builds of the tape lanes (see SimdPath)
// take it into their own code. Include only where the step runs.
#include "dsp/InlineRandom.h"
#include "dsp/LaneMath.h"
#include "dsp/SimdPath.h"
#include "dsp/TransportLanes.h"
#include "dsp/simd/LaneFunctions.h"

#include <cmath>
#include <limits>

namespace TransportKernel
{
constexpr float twoPi = 6.2831855f;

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
    __m128 one, two, three, half, fifth, six, wowShare, walkShare, sineShare, hundredth, creep, fullTurn;
    __m128 sixteenBits, bitsScale, belowOne, sign;
    alignas (16) int oneInt[4], twoInt[4], threeInt[4], lowHalf[4];
};

#define VELLOMAR_LANES(x) { x, x, x, x }
alignas (16) inline const LaneConstants laneConstants {
    VELLOMAR_LANES (1.0f), VELLOMAR_LANES (2.0f), VELLOMAR_LANES (3.0f), VELLOMAR_LANES (0.5f), VELLOMAR_LANES (0.2f), VELLOMAR_LANES (6.0f),
    VELLOMAR_LANES (0.65f), VELLOMAR_LANES (0.3f), VELLOMAR_LANES (0.7f),
    VELLOMAR_LANES (0.01f), VELLOMAR_LANES (WowFlutterModulator::spliceCreep), VELLOMAR_LANES (twoPi),
    VELLOMAR_LANES (65536.0f),
    VELLOMAR_LANES (1.0f / 4294967296.0f), VELLOMAR_LANES (1.0f - std::numeric_limits<float>::epsilon()),
    VELLOMAR_LANES (-0.0f),
    VELLOMAR_LANES (1), VELLOMAR_LANES (2), VELLOMAR_LANES (3), VELLOMAR_LANES (0xffff)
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
    return LaneMath::select (_mm_cmpeq_ps (value, k.one), k.belowOne, value);
}

inline void storeInts (void* p, __m128i v) noexcept { _mm_store_si128 (static_cast<__m128i*> (p), v); }
inline __m128 asFloats (__m128i v) noexcept { return _mm_castsi128_ps (v); }
inline __m128i asInts (__m128 v) noexcept { return _mm_castps_si128 (v); }
} // namespace TransportKernel

template <int count>
VELLOMAR_KERNEL __m128 TransportLanes::run (__m128 x, __m128 wowDepth) noexcept
{
    using namespace LaneMath;
    using namespace TransportKernel;

    constexpr int runningBits = (1 << count) - 1;

    // The sines of every lane at once, with the function a lone modulator uses.
    const __m128 wowSine = LaneFunctions::sine (FloatLanes { wowPhase }).v;
    const __m128 flutterSine = LaneFunctions::sine (FloatLanes { flutterPhase }).v;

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
    const __m128 walkStep = _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (two, walkDraw), one), walkScale);
    const __m128 walk = _mm_add_ps (randomWalk, _mm_mul_ps (_mm_sub_ps (walkStep, randomWalk), randomWalkCoefficient));

    const __m128 w = _mm_div_ps (wowDepth, k.fifth);

    // The squared term makes the wow one-sided: the tape mostly drags, rarely rushes.
    const __m128 wow = _mm_mul_ps (_mm_add_ps (wowSine, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (k.six, w), wowSine), wowSine)),
                                   _mm_mul_ps (k.wowShare, wowDepth));
    const __m128 flutter = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (k.walkShare, walk),
                                                   _mm_mul_ps (k.sineShare, flutterSine)),
                                       flutterScale);
    const __m128 modulation = _mm_add_ps (wow, flutter);

    const __m128 gain = spliceGain;
    const __m128 spliceOffset = _mm_and_ps (pitchMask, _mm_mul_ps (_mm_sub_ps (one, gain), _mm_xor_ps (splicePitchDepth, k.sign)));
    __m128 d = _mm_add_ps (_mm_add_ps (nominalDelay, _mm_mul_ps (excursionScale, modulation)), spliceOffset);

    // Keep the read inside the line whatever the depths or the splice ask for.
    d = select (_mm_cmplt_ps (d, two), two, _mm_min_ps (longestDelay, d));

    // Write, then read d samples back with third-order Lagrange interpolation over the four
    // samples around the read point, from one sample nearer (every index is below twice the
    // size); the writes and reads themselves are per lane.
    const __m128i whole = _mm_cvttps_epi32 (d);
    const __m128 fraction = _mm_add_ps (_mm_sub_ps (d, _mm_cvtepi32_ps (whole)), one);
    const __m128i position = linePosition;
    const __m128i size = _mm_add_epi32 (lineLast, oneInt);
    auto wrapped = [&] (__m128i at) __attribute__ ((always_inline))
    { return _mm_sub_epi32 (at, _mm_and_si128 (size, _mm_cmpgt_epi32 (at, lineLast))); };
    const __m128i nearest = _mm_sub_epi32 (_mm_add_epi32 (position, whole), oneInt);

    struct alignas (16) Places
    {
        int at[4], tap[4][4];
        float in[4];
    } places;
    storeInts (places.at, position);
    storeInts (places.tap[0], wrapped (nearest));
    storeInts (places.tap[1], wrapped (_mm_add_epi32 (nearest, oneInt)));
    storeInts (places.tap[2], wrapped (_mm_add_epi32 (nearest, ints (k.twoInt))));
    storeInts (places.tap[3], wrapped (_mm_add_epi32 (nearest, ints (k.threeInt))));
    _mm_store_ps (places.in, x);
    const Places* const p = opaque (&places);
    alignas (16) float values[4][4] = {};
    for (int i = 0; i < count; ++i)
    {
        float* const samples = lines[i];
        samples[p->at[i]] = p->in[i];
        values[0][i] = samples[p->tap[0][i]];
        values[1][i] = samples[p->tap[1][i]];
        values[2][i] = samples[p->tap[2][i]];
        values[3][i] = samples[p->tap[3][i]];
    }
    const __m128 d1 = _mm_sub_ps (fraction, one);
    const __m128 d2 = _mm_sub_ps (fraction, two);
    const __m128 d3 = _mm_sub_ps (fraction, k.three);
    const __m128 minusD1 = _mm_xor_ps (d1, k.sign);
    const __m128 c1 = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (minusD1, d2), d3), k.six);
    const __m128 c2 = _mm_mul_ps (_mm_mul_ps (d2, d3), k.half);
    const __m128 c3 = _mm_mul_ps (_mm_mul_ps (minusD1, d3), k.half);
    const __m128 c4 = _mm_div_ps (_mm_mul_ps (d1, d2), k.six);
    const __m128 upper = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_load_ps (values[1]), c2), _mm_mul_ps (_mm_load_ps (values[2]), c3)),
                                     _mm_mul_ps (_mm_load_ps (values[3]), c4));
    const __m128 y = _mm_add_ps (_mm_mul_ps (_mm_load_ps (values[0]), c1), _mm_mul_ps (fraction, upper));

    // The line moves back one place, wrapping from the start to its end.
    const __m128i moved = _mm_add_epi32 (_mm_sub_epi32 (position, oneInt),
                                         _mm_and_si128 (size, _mm_cmpeq_epi32 (position, _mm_setzero_si128())));

    // Splices: dipping towards the target, then recovering towards 1.
    const __m128 dipping = asFloats (_mm_cmpeq_epi32 (spliceState, oneInt));
    const __m128 recovering = asFloats (_mm_cmpeq_epi32 (spliceState, ints (k.twoInt)));
    // Dipping glides towards the target at the attack rate; otherwise the level glides back
    // towards 1 at the release rate, creeping up at least a little every sample, so a splice's
    // end reaches full level instead of snapping there (a gain at 1 stays exactly 1).
    const __m128 dipGlide = _mm_add_ps (gain, _mm_mul_ps (_mm_sub_ps (spliceTarget, gain), spliceAttack));
    const __m128 rise = _mm_max_ps (_mm_mul_ps (_mm_sub_ps (one, gain), spliceRelease), k.creep);
    const __m128 riseGlide = _mm_min_ps (one, _mm_add_ps (gain, rise));
    const __m128 glided = select (dipping, dipGlide, riseGlide);
    const __m128 hundredth = k.hundredth;
    const __m128 dipDone = _mm_and_ps (dipping, _mm_cmplt_ps (_mm_andnot_ps (k.sign, _mm_sub_ps (glided, spliceTarget)), hundredth));
    const __m128 recoveryDone = _mm_and_ps (recovering, _mm_cmplt_ps (_mm_sub_ps (one, glided), hundredth));
    const __m128 newGain = glided;
    const __m128i newState = asInts (select (dipDone, asFloats (ints (k.twoInt)), _mm_andnot_ps (recoveryDone, asFloats (spliceState))));

    // The wow rate wanders: a new multiplier every interval of the lane's own samples.
    __m128i counter = _mm_add_epi32 (rateCounter, oneInt);
    const int due = _mm_movemask_ps (asFloats (_mm_cmpgt_epi32 (counter, lastOfRateInterval)))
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

VELLOMAR_KERNEL __m128 TransportLanes::runFor (__m128 x, __m128 wowDepth, int count) noexcept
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
