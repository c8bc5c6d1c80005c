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
#include <type_traits>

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
    VELLOMAR_LANES (0.01f), VELLOMAR_LANES (TransportStep<float>::creepStep), VELLOMAR_LANES (twoPi),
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

// The values a step changes, held in registers across a run. The rare events work on the
// members, so a run hands these over to them around an event and takes them back after.
// Within a run the phases are needed only there, so they are not stepped every sample: on the
// phases' grid k steps at once land exactly where k single steps do, and between two hand-overs
// (at most the 10 ms between wow-rate changes) a phase comes round at most once, so one wrap
// then gives what a wrap after each step gives.
struct TransportLanes::Running
{
    FloatLanes wowPhase, flutterPhase, wowSine, wowCosine, flutterSine, flutterCosine;
    FloatLanes wowSineRest, wowCosineRest, flutterSineRest, flutterCosineRest, randomWalk, spliceGain, pitchShare, ampShare;
    IntLanes spliceState, spliceWait, rateCounter, linePosition;
    RandomLanes random;
    int steps = 0; // taken since the phases were last brought up to date

    // A phase `count` steps on from where it stood at the last hand-over.
    VELLOMAR_LANE_OP static FloatLanes phaseAfter (FloatLanes phase, FloatLanes step, int count,
                                                   const TransportConstants<FloatLanes>& c) noexcept
    {
        return TransportStep<FloatLanes>::wrapped (phase + FloatLanes::broadcast ((float) count) * step, c);
    }

    template <typename Visit>
    VELLOMAR_LANE_OP static void eachField (Running& r, TransportLanes& t, Visit visit) noexcept
    {
        visit (r.wowPhase, t.wowPhase);
        visit (r.flutterPhase, t.flutterPhase);
        visit (r.wowSine, t.wowSine);
        visit (r.wowCosine, t.wowCosine);
        visit (r.flutterSine, t.flutterSine);
        visit (r.flutterCosine, t.flutterCosine);
        visit (r.wowSineRest, t.wowSineRest);
        visit (r.wowCosineRest, t.wowCosineRest);
        visit (r.flutterSineRest, t.flutterSineRest);
        visit (r.flutterCosineRest, t.flutterCosineRest);
        visit (r.randomWalk, t.randomWalk);
        visit (r.spliceGain, t.spliceGain);
        visit (r.pitchShare, t.pitchShare);
        visit (r.ampShare, t.ampShare);
        visit (r.spliceState, t.spliceState);
        visit (r.spliceWait, t.spliceWait);
        visit (r.rateCounter, t.rateCounter);
        visit (r.linePosition, t.linePosition);
    }

    VELLOMAR_LANE_OP void takeFrom (TransportLanes& t) noexcept
    {
        eachField (*this, t, [] (auto& mine, auto& theirs) __attribute__ ((always_inline)) { mine = theirs; });
        random = RandomLanes::load (t.seeds);
        steps = 0;
    }

    VELLOMAR_LANE_OP void giveTo (TransportLanes& t) noexcept
    {
        const auto& c = transportConstants<FloatLanes>;
        if (steps != 0)
        {
            wowPhase = phaseAfter (wowPhase, t.wowStep, steps, c);
            flutterPhase = phaseAfter (flutterPhase, t.flutterStep, steps, c);
            steps = 0;
        }
        eachField (*this, t, [] (auto& mine, auto& theirs) __attribute__ ((always_inline)) { theirs = mine; });
        random.store (t.seeds);
    }
};

// What the wow depth gives the step: fixed for a run, so worked out once for it.
struct TransportLanes::DepthTerms
{
    FloatLanes wowDepth, w, sixW, wowScale;

    VELLOMAR_LANE_OP static DepthTerms of (FloatLanes wowDepth, const TransportKernel::LaneConstants& k,
                                           const TransportConstants<FloatLanes>& c) noexcept
    {
        const FloatLanes w = wowDepth / k.fifth;
        return { wowDepth, w, TransportStep<FloatLanes>::sixTimes (w, c), TransportStep<FloatLanes>::wowScaleOf (wowDepth, c) };
    }
};

// One step of the first `count` lanes; `State` is this object itself (one sample at a time) or
// a run's Running values.
template <int count, typename State>
VELLOMAR_KERNEL FloatLanes TransportLanes::step (State& s, const float* in, const DepthTerms& depth, const TransportKernel::LaneConstants& k,
                                                 const TransportConstants<FloatLanes>& c) noexcept
{
    using namespace LaneMath;
    using namespace TransportKernel;
    using Step = TransportStep<FloatLanes>;
    constexpr bool inRun = std::is_same_v<State, Running>;
    static_assert (inRun || count == 4 || ! std::is_same_v<State, Running>);

    constexpr int runningBits = (1 << count) - 1;
    const FloatLanes one = k.one;
    const FloatLanes two = k.two;
    const IntLanes oneInt = ints (k.oneInt);

    // The walk draws first in every lane's own sequence; resting lanes keep their seeds.
    RandomLanes drawn;
    if constexpr (inRun)
    {
        drawn = s.random.stepped();
        s.random = drawn;
    }
    else
    {
        drawn = RandomLanes::load (seeds).stepped();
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
    }
    const FloatLanes walkDraw = drawn.unitFloats();
    const FloatLanes walk = s.randomWalk + ((two * walkDraw - one) * walkScale - s.randomWalk) * randomWalkCoefficient;

    const FloatLanes modulation = Step::modulationOf (s.wowSine, s.flutterSine, walk, depth.sixW, depth.wowScale, flutterScale, c);
    const FloatLanes newPitchShare = Step::towards (s.pitchShare, pitchSetting, shareStep);
    const FloatLanes newAmpShare = Step::towards (s.ampShare, ampSetting, shareStep);
    const FloatLanes d = Step::delay (nominalDelay, excursionScale, modulation, newPitchShare, s.spliceGain, splicePitchDepth, longestDelay, c);

    // Write, then read d samples back from one sample nearer: each line's four samples lie side
    // by side (the line repeats its first three places at its end), one vector per lane, turned
    // into one vector per tap.
    const IntLanes whole = truncateToInt (d);
    const FloatLanes fraction = (d - whole.toFloat()) + one;
    const IntLanes position = s.linePosition;
    const IntLanes size = lineSize;
    const IntLanes ahead = position + whole - oneInt;
    const IntLanes nearest = ahead - (size & (ahead > size - oneInt));
    const IntLanes mirror = position + (size & (ints (k.threeInt) > position));

    struct alignas (16) Places
    {
        int at[4], mirror[4], nearest[4];
    } places;
    storeInts (places.at, position);
    storeInts (places.mirror, mirror);
    storeInts (places.nearest, nearest);
    const Places* const p = opaque (&places);
    FloatLanes rows[4] = { FloatLanes::zero(), FloatLanes::zero(), FloatLanes::zero(), FloatLanes::zero() };
    for (int i = 0; i < count; ++i)
    {
        float* const samples = lines[i];
        const float x = in[i];
        samples[p->at[i]] = x;
        samples[p->mirror[i]] = x;
        rows[i] = Lane::loadUnaligned (samples + p->nearest[i]);
    }
    Lane::transpose (rows[0], rows[1], rows[2], rows[3]);
    const FloatLanes y = Step::lagrange (fraction, rows[0], rows[1], rows[2], rows[3], c);

    // The line moves back one place, wrapping from the start to its end.
    const IntLanes moved = (position - oneInt) + (size & (position == IntLanes::broadcast (0)));

    // Idle lanes count down to their next splice; a lane whose wait is still to be drawn or has
    // run out takes its draws alone, in its own order.
    const FloatLanes idle = asFloats (s.spliceState == IntLanes::broadcast (0)) & chanceAllowed;
    const FloatLanes waitOver = idle & asFloats (oneInt > s.spliceWait);
    FloatLanes countingDown = Lane::andNot (waitOver, idle);
    if constexpr (count < 4)
        countingDown = countingDown & maskOfBits (runningBits);
    const int soon = Lane::signBits (waitOver) & runningBits;
    if (soon != 0)
    {
        if constexpr (inRun)
            s.giveTo (*this);
        takeSpliceEvents (soon);
        if constexpr (inRun)
            s.takeFrom (*this);
    }
    s.spliceWait = s.spliceWait + asInts (countingDown);
    const IntLanes state = s.spliceState;

    // Splices: dipping towards the target, then recovering towards 1.
    const FloatLanes dipping = asFloats (state == oneInt);
    const FloatLanes recovering = asFloats (state == ints (k.twoInt));
    const FloatLanes newGain = Step::glide (dipping, s.spliceGain, spliceTarget, spliceAttack, spliceRelease, c);
    const FloatLanes dipDone = dipping & Step::dipDone (newGain, spliceTarget, c);
    const FloatLanes recoveryDone = recovering & Step::recoveryDone (newGain, c);
    const IntLanes newState = asInts (select (dipDone, asFloats (ints (k.twoInt)), Lane::andNot (recoveryDone, asFloats (state))));

    // The oscillators turn on; every interval of the lane's own samples the wow rate wanders to
    // a new value and the oscillators start afresh from their phases (out of line: rare).
    const IntLanes counter = s.rateCounter + oneInt;
    const int due = Lane::signBits (asFloats (counter > lastOfRateInterval)) & runningBits;
    [[maybe_unused]] FloatLanes newWowPhase, newFlutterPhase;
    if constexpr (inRun)
    {
        ++s.steps;
    }
    else
    {
        newWowPhase = Step::wrapped (s.wowPhase + wowStep, c);
        newFlutterPhase = Step::wrapped (s.flutterPhase + flutterStep, c);
    }
    FloatLanes newWowSine = s.wowSine, newWowCosine = s.wowCosine, newFlutterSine = s.flutterSine, newFlutterCosine = s.flutterCosine;
    FloatLanes newWowSineRest = s.wowSineRest, newWowCosineRest = s.wowCosineRest;
    FloatLanes newFlutterSineRest = s.flutterSineRest, newFlutterCosineRest = s.flutterCosineRest;
    Step::rotate (newWowSine, newWowCosine, newWowSineRest, newWowCosineRest, wowTurnSine, wowTurnCosineLessOne);
    Step::rotate (newFlutterSine, newFlutterCosine, newFlutterSineRest, newFlutterCosineRest, flutterTurnSine,
                  flutterTurnCosineLessOne);
    [[maybe_unused]] const FloatLanes wowPhaseBefore = s.wowPhase; // one sample at a time: not yet advanced

    if constexpr (count < 4)
    {
        // Resting lanes keep every value they had.
        const FloatLanes running = maskOfBits (runningBits);
        auto keep = [running] (auto& now, auto next) __attribute__ ((always_inline)) { now = select (running, next, now); };
        keep (s.wowPhase, newWowPhase);
        keep (s.flutterPhase, newFlutterPhase);
        keep (s.wowSine, newWowSine);
        keep (s.wowCosine, newWowCosine);
        keep (s.flutterSine, newFlutterSine);
        keep (s.flutterCosine, newFlutterCosine);
        keep (s.wowSineRest, newWowSineRest);
        keep (s.wowCosineRest, newWowCosineRest);
        keep (s.flutterSineRest, newFlutterSineRest);
        keep (s.flutterCosineRest, newFlutterCosineRest);
        keep (s.randomWalk, walk);
        keep (s.spliceGain, newGain);
        keep (s.pitchShare, newPitchShare);
        keep (s.ampShare, newAmpShare);
        auto keepInts = [running] (IntLanes& now, IntLanes next) __attribute__ ((always_inline))
        { now = asInts (select (running, asFloats (next), asFloats (now))); };
        keepInts (s.spliceState, newState);
        keepInts (s.rateCounter, counter);
        keepInts (s.linePosition, moved);
    }
    else
    {
        if constexpr (! inRun)
        {
            s.wowPhase = newWowPhase;
            s.flutterPhase = newFlutterPhase;
        }
        s.wowSine = newWowSine;
        s.wowCosine = newWowCosine;
        s.flutterSine = newFlutterSine;
        s.flutterCosine = newFlutterCosine;
        s.wowSineRest = newWowSineRest;
        s.wowCosineRest = newWowCosineRest;
        s.flutterSineRest = newFlutterSineRest;
        s.flutterCosineRest = newFlutterCosineRest;
        s.randomWalk = walk;
        s.spliceGain = newGain;
        s.pitchShare = newPitchShare;
        s.ampShare = newAmpShare;
        s.spliceState = newState;
        s.rateCounter = counter;
        s.linePosition = moved;
    }

    if (due != 0)
    {
        // The wow phase as it stood before this step.
        if constexpr (inRun)
        {
            const FloatLanes phaseBefore = Running::phaseAfter (s.wowPhase, wowStep, s.steps - 1, c);
            s.giveTo (*this);
            takeNewWowRates (due, depth.w, phaseBefore);
            s.takeFrom (*this);
        }
        else
        {
            takeNewWowRates (due, depth.w, wowPhaseBefore);
        }
    }

    return y * Step::spliceLevel (newGain, newAmpShare, c);
}

template <int count>
VELLOMAR_KERNEL FloatLanes TransportLanes::run (FloatLanes x, FloatLanes wowDepth) noexcept
{
    if (const int chances = newChances & ((1 << count) - 1); chances != 0)
        takeNewChances (chances);
    const auto& k = *TransportKernel::opaque (&TransportKernel::laneConstants);
    const auto& c = *TransportKernel::opaque (&transportConstants<FloatLanes>);
    alignas (16) float in[4];
    Lane::store (in, x);
    return step<count> (*this, TransportKernel::opaque (in), DepthTerms::of (wowDepth, k, c), k, c);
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

VELLOMAR_KERNEL void TransportLanes::runOver (const float* input, float* output, int numSamples, FloatLanes wowDepth) noexcept
{
    if (numSamples <= 0)
        return;
    if (newChances != 0)
        takeNewChances (newChances);
    const auto& k = *TransportKernel::opaque (&TransportKernel::laneConstants);
    const auto& c = *TransportKernel::opaque (&transportConstants<FloatLanes>);
    const DepthTerms depth = DepthTerms::of (wowDepth, k, c);
    Running running;
    running.takeFrom (*this);
    for (int i = 0; i < numSamples; ++i)
        Lane::storeUnaligned (output + 4 * i, step<4> (running, input + 4 * i, depth, k, c));
    running.giveTo (*this);
}
