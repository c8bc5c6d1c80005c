#pragma once

// The transport lanes' per-sample step, inline: both builds of the tape lanes (see SimdPath)
// take it into their own code. Include only where the step runs.
#include "dsp/InlineRandom.h"
#include "dsp/LaneMath.h"
#include "dsp/SimdPath.h"
#include "dsp/TransportLanes.h"
#include "dsp/TransportStep.h"
#include "dsp/simd/LaneFunctions.h"
#include "dsp/simd/RandomLanes.h"

#include <cmath>
#include <limits>

namespace TransportKernel
{
constexpr float twoPi = 6.2831855f;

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
    FloatLanes sign;
    alignas (16) int oneInt[4], twoInt[4], threeInt[4];
};

#define VELLOMAR_LANES(x) { x, x, x, x }
alignas (16) inline const LaneConstants laneConstants {
    VELLOMAR_LANES (1.0f), VELLOMAR_LANES (2.0f), VELLOMAR_LANES (3.0f), VELLOMAR_LANES (0.5f), VELLOMAR_LANES (0.2f), VELLOMAR_LANES (6.0f),
    VELLOMAR_LANES (0.65f), VELLOMAR_LANES (0.3f), VELLOMAR_LANES (0.7f),
    VELLOMAR_LANES (0.01f), VELLOMAR_LANES (WowFlutterModulator::spliceCreep), VELLOMAR_LANES (twoPi),
    VELLOMAR_LANES (-0.0f),
    VELLOMAR_LANES (1), VELLOMAR_LANES (2), VELLOMAR_LANES (3)
};
#undef VELLOMAR_LANES

inline IntLanes ints (const int (&lanes)[4]) noexcept
{
    return Lane::loadInts (lanes);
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
    using Step = TransportStep<FloatLanes>;

    constexpr int runningBits = (1 << count) - 1;
    ranLanes |= runningBits;

    const LaneConstants& k = *opaque (&laneConstants);
    const TransportConstants<FloatLanes>& c = *opaque (&transportConstants<FloatLanes>);
    const FloatLanes one = k.one;
    const FloatLanes two = k.two;
    const IntLanes oneInt = ints (k.oneInt);

    // The walk draws first in every lane's own sequence; resting lanes keep their seeds.
    const RandomLanes drawn = RandomLanes::load (seeds).stepped();
    if constexpr (count == 4)
    {
        drawn.store (seeds);
    }
    else
    {
        alignas (16) juce::int64 next[4];
        drawn.store (next);
        for (int i = 0; i < count; ++i)
            seeds[i] = next[i];
    }
    const FloatLanes walkDraw = drawn.unitFloats();
    const FloatLanes walk = randomWalk + ((two * walkDraw - one) * walkScale - randomWalk) * randomWalkCoefficient;

    const FloatLanes w = wowDepth / k.fifth;
    const FloatLanes modulation = Step::modulation (wowSine, flutterSine, walk, w, wowDepth, flutterScale, c);
    const FloatLanes d = Step::delay (nominalDelay, excursionScale, modulation, pitchMask, spliceGain, splicePitchDepth, longestDelay, c);

    // Write, then read d samples back from one sample nearer: each line's four samples lie side
    // by side (the line repeats its first three places at its end), one vector per lane, turned
    // into one vector per tap.
    const IntLanes whole = truncateToInt (d);
    const FloatLanes fraction = (d - whole.toFloat()) + one;
    const IntLanes position = linePosition;
    const IntLanes size = lineSize;
    const IntLanes ahead = position + whole - oneInt;
    const IntLanes nearest = ahead - (size & (ahead > size - oneInt));
    const IntLanes mirror = position + (size & (ints (k.threeInt) > position));

    struct alignas (16) Places
    {
        int at[4], mirror[4], nearest[4];
        float in[4];
    } places;
    storeInts (places.at, position);
    storeInts (places.mirror, mirror);
    storeInts (places.nearest, nearest);
    Lane::store (places.in, x);
    const Places* const p = opaque (&places);
    FloatLanes rows[4] = { FloatLanes::zero(), FloatLanes::zero(), FloatLanes::zero(), FloatLanes::zero() };
    for (int i = 0; i < count; ++i)
    {
        float* const samples = lines[i];
        samples[p->at[i]] = p->in[i];
        samples[p->mirror[i]] = p->in[i];
        rows[i] = Lane::loadUnaligned (samples + p->nearest[i]);
    }
    Lane::transpose (rows[0], rows[1], rows[2], rows[3]);
    const FloatLanes y = Step::lagrange (fraction, rows[0], rows[1], rows[2], rows[3], c);

    // The line moves back one place, wrapping from the start to its end.
    const IntLanes moved = (position - oneInt) + (size & (position == IntLanes::broadcast (0)));

    // Idle lanes count down to their next splice; a lane whose wait is still to be drawn or has
    // run out takes its draws alone, in its own order.
    const FloatLanes idle = asFloats (spliceState == IntLanes::broadcast (0)) & chanceAllowed;
    const FloatLanes waitOver = idle & asFloats (oneInt > spliceWait);
    FloatLanes countingDown = Lane::andNot (waitOver, idle);
    if constexpr (count < 4)
        countingDown = countingDown & maskOfBits (runningBits);
    const int soon = Lane::signBits (waitOver) & runningBits;
    if (soon != 0)
        takeSpliceEvents (soon);
    spliceWait = spliceWait + asInts (countingDown);
    const IntLanes state = spliceState;

    // Splices: dipping towards the target, then recovering towards 1.
    const FloatLanes dipping = asFloats (state == oneInt);
    const FloatLanes recovering = asFloats (state == ints (k.twoInt));
    const FloatLanes newGain = Step::glide (dipping, spliceGain, spliceTarget, spliceAttack, spliceRelease, c);
    const FloatLanes dipDone = dipping & Step::dipDone (newGain, spliceTarget, c);
    const FloatLanes recoveryDone = recovering & Step::recoveryDone (newGain, c);
    const IntLanes newState = asInts (select (dipDone, asFloats (ints (k.twoInt)), Lane::andNot (recoveryDone, asFloats (state))));

    // The oscillators turn on; every interval of the lane's own samples the wow rate wanders to
    // a new value and the oscillators start afresh from their phases (out of line: rare).
    const IntLanes counter = rateCounter + oneInt;
    const int due = Lane::signBits (asFloats (counter > lastOfRateInterval)) & runningBits;
    const FloatLanes newWowPhase = Step::wrapped (wowPhase + wowStep, c);
    const FloatLanes newFlutterPhase = Step::wrapped (flutterPhase + flutterStep, c);
    FloatLanes newWowSine = wowSine, newWowCosine = wowCosine, newFlutterSine = flutterSine, newFlutterCosine = flutterCosine;
    FloatLanes newWowSineRest = wowSineRest, newWowCosineRest = wowCosineRest;
    FloatLanes newFlutterSineRest = flutterSineRest, newFlutterCosineRest = flutterCosineRest;
    Step::rotate (newWowSine, newWowCosine, newWowSineRest, newWowCosineRest, wowTurnSine, wowTurnCosineLessOne);
    Step::rotate (newFlutterSine, newFlutterCosine, newFlutterSineRest, newFlutterCosineRest, flutterTurnSine,
                  flutterTurnCosineLessOne);
    const FloatLanes wowPhaseBefore = wowPhase;

    if constexpr (count < 4)
    {
        // Resting lanes keep every value they had.
        const FloatLanes running = maskOfBits (runningBits);
        auto keep = [running] (auto& now, auto next) __attribute__ ((always_inline)) { now = select (running, next, now); };
        keep (wowPhase, newWowPhase);
        keep (flutterPhase, newFlutterPhase);
        keep (wowSine, newWowSine);
        keep (wowCosine, newWowCosine);
        keep (flutterSine, newFlutterSine);
        keep (flutterCosine, newFlutterCosine);
        keep (wowSineRest, newWowSineRest);
        keep (wowCosineRest, newWowCosineRest);
        keep (flutterSineRest, newFlutterSineRest);
        keep (flutterCosineRest, newFlutterCosineRest);
        keep (randomWalk, walk);
        keep (spliceGain, newGain);
        auto keepInts = [running] (IntLanes& now, IntLanes next) __attribute__ ((always_inline))
        { now = asInts (select (running, asFloats (next), asFloats (now))); };
        keepInts (spliceState, newState);
        keepInts (rateCounter, counter);
        keepInts (linePosition, moved);
    }
    else
    {
        wowPhase = newWowPhase;
        flutterPhase = newFlutterPhase;
        wowSine = newWowSine;
        wowCosine = newWowCosine;
        flutterSine = newFlutterSine;
        flutterCosine = newFlutterCosine;
        wowSineRest = newWowSineRest;
        wowCosineRest = newWowCosineRest;
        flutterSineRest = newFlutterSineRest;
        flutterCosineRest = newFlutterCosineRest;
        randomWalk = walk;
        spliceGain = newGain;
        spliceState = newState;
        rateCounter = counter;
        linePosition = moved;
    }

    if (due != 0)
        takeNewWowRates (due, w, wowPhaseBefore);

    return select (ampMask, y * newGain, y);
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
