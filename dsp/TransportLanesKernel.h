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
    FloatLanes one, two, three, half, fifth, six, wowShare, walkShare, sineShare, hundredth, creep, fullTurn;
    FloatLanes sixteenBits, bitsScale, belowOne, sign;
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

inline IntLanes ints (const int (&lanes)[4]) noexcept
{
    return Lane::loadInts (lanes);
}

// InlineRandom::nextFloat's number for the draws that left four lanes at these seeds: bits 16
// to 47 of each. The two 16-bit halves convert exactly and their sum rounds once, as the lone
// conversion of the whole 32 bits does; the scale by 2^-32 is exact.
inline FloatLanes floatsOf (const juce::int64* seedsAfter, const LaneConstants& k) noexcept
{
    const IntLanes bits = IntLanes::middleBitsOf (seedsAfter);
    const FloatLanes high = Lane::mul (Lane::toFloat (bits.shiftedRight<16>()), k.sixteenBits);
    const FloatLanes low = Lane::toFloat (Lane::bitAnd (bits, ints (k.lowHalf)));
    const FloatLanes value = Lane::mul (Lane::add (high, low), k.bitsScale);
    return LaneMath::select (Lane::equal (value, k.one), k.belowOne, value);
}

inline void storeInts (void* p, IntLanes v) noexcept { Lane::storeInts (p, v); }
inline FloatLanes asFloats (IntLanes v) noexcept { return Lane::asFloats (v); }
inline IntLanes asInts (FloatLanes v) noexcept { return Lane::asInts (v); }
} // namespace TransportKernel

template <int count>
VELLOMAR_KERNEL FloatLanes TransportLanes::run (FloatLanes x, FloatLanes wowDepth) noexcept
{
    using namespace LaneMath;
    using namespace TransportKernel;

    constexpr int runningBits = (1 << count) - 1;

    // The sines of every lane at once, with the function a lone modulator uses.
    const FloatLanes wowSine = LaneFunctions::sine (wowPhase);
    const FloatLanes flutterSine = LaneFunctions::sine (flutterPhase);

    const LaneConstants& k = *opaque (&laneConstants);
    const FloatLanes one = k.one;
    const FloatLanes two = k.two;
    const IntLanes oneInt = ints (k.oneInt);

    // Each lane draws in its own order: the walk, then (idle) the splice chance, then (starting)
    // the splice target; the wow rate last, further down.
    const FloatLanes idleMask = Lane::bitAnd (asFloats (Lane::equal (spliceState, IntLanes::broadcast (0))), chanceAllowed);
    const int idle = Lane::signBits (idleMask) & runningBits;
    alignas (16) juce::int64 afterWalk[4] = {}, afterChance[4] = {};
    for (int i = 0; i < count; ++i)
    {
        afterWalk[i] = stepped (seeds[i]);
        afterChance[i] = stepped (afterWalk[i]);
        seeds[i] = (idle >> i) & 1 ? afterChance[i] : afterWalk[i];
    }
    drewChance |= idle;

    const int started = Lane::signBits (Lane::bitAnd (idleMask, Lane::less (floatsOf (afterChance, k), splicePerSample)))
                        & runningBits;
    if (started != 0)
    {
        // A splice starts and dips in this very sample.
        alignas (16) float targets[4];
        Lane::store (targets, spliceTarget);
        for (int i = 0; i < count; ++i)
            if ((started >> i) & 1)
                targets[i] = 1.0f - (0.5f * nextFloat (seeds[i]) + 0.5f) * (0.99f * spliceDepth[i]);
        spliceTarget = Lane::load (targets);
        spliceState = asInts (select (maskOfBits (started), asFloats (oneInt), asFloats (spliceState)));
    }

    const FloatLanes walkDraw = floatsOf (afterWalk, k);
    const FloatLanes walkStep = Lane::mul (Lane::sub (Lane::mul (two, walkDraw), one), walkScale);
    const FloatLanes walk = Lane::add (randomWalk, Lane::mul (Lane::sub (walkStep, randomWalk), randomWalkCoefficient));

    const FloatLanes w = Lane::div (wowDepth, k.fifth);

    // The squared term makes the wow one-sided: the tape mostly drags, rarely rushes.
    const FloatLanes wow = Lane::mul (Lane::add (wowSine, Lane::mul (Lane::mul (Lane::mul (k.six, w), wowSine), wowSine)),
                                   Lane::mul (k.wowShare, wowDepth));
    const FloatLanes flutter = Lane::mul (Lane::add (Lane::mul (k.walkShare, walk),
                                                   Lane::mul (k.sineShare, flutterSine)),
                                       flutterScale);
    const FloatLanes modulation = Lane::add (wow, flutter);

    const FloatLanes gain = spliceGain;
    const FloatLanes spliceOffset = Lane::bitAnd (pitchMask, Lane::mul (Lane::sub (one, gain), Lane::bitXor (splicePitchDepth, k.sign)));
    FloatLanes d = Lane::add (Lane::add (nominalDelay, Lane::mul (excursionScale, modulation)), spliceOffset);

    // Keep the read inside the line whatever the depths or the splice ask for.
    d = select (Lane::less (d, two), two, Lane::min (longestDelay, d));

    // Write, then read d samples back with third-order Lagrange interpolation over the four
    // samples around the read point, from one sample nearer (every index is below twice the
    // size); the writes and reads themselves are per lane.
    const IntLanes whole = truncateToInt (d);
    const FloatLanes fraction = Lane::add (Lane::sub (d, Lane::toFloat (whole)), one);
    const IntLanes position = linePosition;
    const IntLanes size = Lane::add (lineLast, oneInt);
    auto wrapped = [&] (IntLanes at) __attribute__ ((always_inline))
    { return Lane::sub (at, Lane::bitAnd (size, Lane::greater (at, lineLast))); };
    const IntLanes nearest = Lane::sub (Lane::add (position, whole), oneInt);

    struct alignas (16) Places
    {
        int at[4], tap[4][4];
        float in[4];
    } places;
    storeInts (places.at, position);
    storeInts (places.tap[0], wrapped (nearest));
    storeInts (places.tap[1], wrapped (Lane::add (nearest, oneInt)));
    storeInts (places.tap[2], wrapped (Lane::add (nearest, ints (k.twoInt))));
    storeInts (places.tap[3], wrapped (Lane::add (nearest, ints (k.threeInt))));
    Lane::store (places.in, x);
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
    const FloatLanes d1 = Lane::sub (fraction, one);
    const FloatLanes d2 = Lane::sub (fraction, two);
    const FloatLanes d3 = Lane::sub (fraction, k.three);
    const FloatLanes minusD1 = Lane::bitXor (d1, k.sign);
    const FloatLanes c1 = Lane::div (Lane::mul (Lane::mul (minusD1, d2), d3), k.six);
    const FloatLanes c2 = Lane::mul (Lane::mul (d2, d3), k.half);
    const FloatLanes c3 = Lane::mul (Lane::mul (minusD1, d3), k.half);
    const FloatLanes c4 = Lane::div (Lane::mul (d1, d2), k.six);
    const FloatLanes upper = Lane::add (Lane::add (Lane::mul (Lane::load (values[1]), c2), Lane::mul (Lane::load (values[2]), c3)),
                                     Lane::mul (Lane::load (values[3]), c4));
    const FloatLanes y = Lane::add (Lane::mul (Lane::load (values[0]), c1), Lane::mul (fraction, upper));

    // The line moves back one place, wrapping from the start to its end.
    const IntLanes moved = Lane::add (Lane::sub (position, oneInt),
                                         Lane::bitAnd (size, Lane::equal (position, IntLanes::broadcast (0))));

    // Splices: dipping towards the target, then recovering towards 1.
    const FloatLanes dipping = asFloats (Lane::equal (spliceState, oneInt));
    const FloatLanes recovering = asFloats (Lane::equal (spliceState, ints (k.twoInt)));
    // Dipping glides towards the target at the attack rate; otherwise the level glides back
    // towards 1 at the release rate, creeping up at least a little every sample, so a splice's
    // end reaches full level instead of snapping there (a gain at 1 stays exactly 1).
    const FloatLanes dipGlide = Lane::add (gain, Lane::mul (Lane::sub (spliceTarget, gain), spliceAttack));
    const FloatLanes rise = Lane::max (Lane::mul (Lane::sub (one, gain), spliceRelease), k.creep);
    const FloatLanes riseGlide = Lane::min (one, Lane::add (gain, rise));
    const FloatLanes glided = select (dipping, dipGlide, riseGlide);
    const FloatLanes hundredth = k.hundredth;
    const FloatLanes dipDone = Lane::bitAnd (dipping, Lane::less (Lane::andNot (k.sign, Lane::sub (glided, spliceTarget)), hundredth));
    const FloatLanes recoveryDone = Lane::bitAnd (recovering, Lane::less (Lane::sub (one, glided), hundredth));
    const FloatLanes newGain = glided;
    const IntLanes newState = asInts (select (dipDone, asFloats (ints (k.twoInt)), Lane::andNot (recoveryDone, asFloats (spliceState))));

    // The wow rate wanders: a new multiplier every interval of the lane's own samples.
    IntLanes counter = Lane::add (rateCounter, oneInt);
    const int due = Lane::signBits (asFloats (Lane::greater (counter, lastOfRateInterval)))
                    & runningBits;
    if (due != 0)
    {
        alignas (16) float multipliers[4], depths[4];
        Lane::store (multipliers, wowRateMultiplier);
        Lane::store (depths, w);
        for (int i = 0; i < count; ++i)
            if ((due >> i) & 1)
                multipliers[i] = 1.0f + (2.0f * nextFloat (seeds[i]) - 1.0f) * 1.2f * depths[i];
        wowRateMultiplier = Lane::load (multipliers);
        counter = Lane::andNot (asInts (maskOfBits (due)), counter);
    }

    // Subtracting zero leaves a phase below a full turn exactly as it was.
    const FloatLanes turn = k.fullTurn;
    const FloatLanes wowNext = Lane::add (wowPhase, Lane::mul (wowIncrement, wowRateMultiplier));
    const FloatLanes flutterNext = Lane::add (flutterPhase, flutterIncrement);
    const FloatLanes newWowPhase = Lane::sub (wowNext, Lane::bitAnd (Lane::greaterOrEqual (wowNext, turn), turn));
    const FloatLanes newFlutterPhase = Lane::sub (flutterNext, Lane::bitAnd (Lane::greaterOrEqual (flutterNext, turn), turn));

    if constexpr (count < 4)
    {
        // Resting lanes keep every value they had.
        const FloatLanes running = maskOfBits (runningBits);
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

    return select (ampMask, Lane::mul (y, newGain), y);
}

VELLOMAR_KERNEL FloatLanes TransportLanes::runFor (FloatLanes x, FloatLanes wowDepth, int count) noexcept
{
    switch (count)
    {
        case 4: return run<4> (x, wowDepth);
        case 3: return run<3> (x, wowDepth);
        case 2: return run<2> (x, wowDepth);
        case 1: return run<1> (x, wowDepth);
        default: return FloatLanes::zero();
    }
}
