#pragma once

#include "dsp/simd/LaneFunctions.h"
#include "dsp/simd/Lanes.h"

#include <climits>
#include <cmath>
#include <type_traits>

// The arithmetic of one transport step, written over the sample type: FloatLanes for the step of
// four side by side (TransportLanes), float for setting one lane up (its phases put on the grid
// and its oscillators set from them, as the step sets them). Masks are bools for float and lane
// masks for FloatLanes.
// The step's constants, in every lane: the kernels take them as one table, so each is an operand
// read from memory rather than a value broadcast into a register at every use.
template <typename Sample>
struct TransportConstants
{
    Sample zero, one, two, three, six, half, fifth, wowShare, walkShare, sineShare, hundredth, creep;
    Sample fullTurn, gridPerRadian, radianPerGrid, signBit;
};

template <typename Sample>
struct TransportStep
{
    using Mask = decltype (Sample() < Sample());

    static constexpr float twoPi = 6.2831855f;
    static constexpr float quarterTurn = 1.57079637f;

    // The oscillators' phases move on a grid of 2^-21 radians: every phase below 8 in magnitude
    // is a float there, so adding a step or taking a turn away is exact, and the sines the
    // recurrence carries stay those of the phase itself.
    static constexpr float gridPerRadian = 2097152.0f;

    // The least a recovering splice's level rises in a sample: two float steps below 1.
    static constexpr float creepStep = 1.0e-7f;

    using Constants = TransportConstants<Sample>;

    VELLOMAR_LANE_OP static Sample constant (float x) noexcept { return Lane::constant<Sample> (x); }

    static Constants makeConstants() noexcept
    {
        return { constant (0.0f), constant (1.0f), constant (2.0f), constant (3.0f), constant (6.0f), constant (0.5f),
                 constant (0.2f), constant (0.65f), constant (0.3f), constant (0.7f), constant (0.01f), constant (creepStep),
                 constant (twoPi), constant (gridPerRadian), constant (1.0f / gridPerRadian), constant (-0.0f) };
    }

    VELLOMAR_LANE_OP static Sample negated (Sample x, const Constants& k) noexcept
    {
        if constexpr (std::is_same_v<Sample, float>)
            return -x;
        else
            return x ^ k.signBit;
    }

    VELLOMAR_LANE_OP static Sample magnitude (Sample x, const Constants& k) noexcept
    {
        if constexpr (std::is_same_v<Sample, float>)
            return std::abs (x);
        else
            return clearedWhere (k.signBit, x);
    }

    VELLOMAR_LANE_OP static Sample onGrid (Sample phase, const Constants& k) noexcept
    {
        return Lane::rounded (phase * k.gridPerRadian) * k.radianPerGrid;
    }

    // A turn less once the phase has come round.
    VELLOMAR_LANE_OP static Sample wrapped (Sample phase, const Constants& k) noexcept
    {
        if constexpr (std::is_same_v<Sample, float>)
            return phase >= k.fullTurn ? phase - k.fullTurn : phase;
        else
            return phase - ((phase >= k.fullTurn) & k.fullTurn); // less zero: the same phase
    }

    // One sample's advance of a sine and cosine pair by the angle whose sine and (cosine - 1)
    // are given. Each value carries the part of itself its float leaves out (`rest`), and every
    // step's small change is added with what the last addition rounded away, so rounding never
    // builds up however small the changes are against the values.
    VELLOMAR_LANE_OP static void rotate (Sample& sine, Sample& cosine, Sample& sineRest, Sample& cosineRest, Sample turnSine,
                                         Sample turnCosineLessOne) noexcept
    {
        const Sample sineChange = (sine * turnCosineLessOne + cosine * turnSine) + sineRest;
        const Sample cosineChange = (cosine * turnCosineLessOne - sine * turnSine) + cosineRest;
        const Sample newSine = sine + sineChange;
        const Sample newCosine = cosine + cosineChange;
        sineRest = sineChange - (newSine - sine);
        cosineRest = cosineChange - (newCosine - cosine);
        sine = newSine;
        cosine = newCosine;
    }

    VELLOMAR_LANE_OP static Sample sineOf (Sample phase) noexcept { return LaneFunctions::sine (phase); }
    VELLOMAR_LANE_OP static Sample cosineOf (Sample phase) noexcept { return LaneFunctions::sine (phase + constant (quarterTurn)); }

    // The read point's movement: the squared term makes the wow one-sided (the tape mostly
    // drags, rarely rushes). The wow depth's terms are worked out beforehand (a run holds the
    // depth fixed): 6 w and 0.65 wowDepth, w the wow setting as 0..1.
    VELLOMAR_LANE_OP static Sample sixTimes (Sample w, const Constants& k) noexcept { return k.six * w; }
    VELLOMAR_LANE_OP static Sample wowScaleOf (Sample wowDepth, const Constants& k) noexcept { return k.wowShare * wowDepth; }

    VELLOMAR_LANE_OP static Sample modulationOf (Sample wowSine, Sample flutterSine, Sample walk, Sample sixW, Sample wowScale,
                                                 Sample flutterScale, const Constants& k) noexcept
    {
        return (wowSine + sixW * wowSine * wowSine) * wowScale + (k.walkShare * walk + k.sineShare * flutterSine) * flutterScale;
    }

    // The delay in samples, kept inside the line whatever the depths or a splice ask for. The
    // splice's pitch jerk comes in by the pitch switch's share (0 off, 1 on).
    VELLOMAR_LANE_OP static Sample delay (Sample nominal, Sample excursion, Sample m, Sample pitchShare, Sample gain, Sample pitchDepth,
                                          Sample longest, const Constants& k) noexcept
    {
        const Sample spliceOffset = (k.one - gain) * negated (pitchDepth, k) * pitchShare;
        const Sample d = nominal + excursion * m + spliceOffset;
        return Lane::select (d < k.two, k.two, Lane::min (longest, d));
    }

    // Third-order Lagrange interpolation over four samples, the read point `fraction` (1 to 2)
    // past the first.
    VELLOMAR_LANE_OP static Sample lagrange (Sample fraction, Sample v0, Sample v1, Sample v2, Sample v3, const Constants& k) noexcept
    {
        const Sample d1 = fraction - k.one;
        const Sample d2 = fraction - k.two;
        const Sample d3 = fraction - k.three;
        const Sample minusD1 = negated (d1, k);
        const Sample c1 = minusD1 * d2 * d3 / k.six;
        const Sample c2 = d2 * d3 * k.half;
        const Sample c3 = minusD1 * d3 * k.half;
        const Sample c4 = d1 * d2 / k.six;
        return v0 * c1 + fraction * (v1 * c2 + v2 * c3 + v3 * c4);
    }

    // A splice's level: dipping glides towards the target at the attack rate; otherwise the level
    // glides back towards 1 at the release rate, creeping up at least a little every sample, so a
    // splice's end reaches full level instead of snapping there (a gain at 1 stays exactly 1).
    VELLOMAR_LANE_OP static Sample glide (Mask dipping, Sample gain, Sample target, Sample attack, Sample release,
                                          const Constants& k) noexcept
    {
        const Sample dip = gain + (target - gain) * attack;
        const Sample rise = Lane::min (k.one, gain + Lane::max ((k.one - gain) * release, k.creep));
        return Lane::select (dipping, dip, rise);
    }

    VELLOMAR_LANE_OP static Mask dipDone (Sample gain, Sample target, const Constants& k) noexcept
    {
        return magnitude (gain - target, k) < k.hundredth;
    }

    // A switch's share moves towards its setting (0 or 1) by at most `step` a sample, so turning
    // a splice switch mid-splice glides instead of stepping.
    VELLOMAR_LANE_OP static Sample towards (Sample share, Sample setting, Sample step) noexcept
    {
        return Lane::min (Lane::max (setting, share - step), share + step);
    }

    // The level a splice leaves by the level switch's share: exactly 1 without a splice.
    VELLOMAR_LANE_OP static Sample spliceLevel (Sample gain, Sample ampShare, const Constants& k) noexcept
    {
        return k.one - ampShare * (k.one - gain);
    }

    // A splice counts as over within 1 % of full level.
    VELLOMAR_LANE_OP static Mask recoveryDone (Sample gain, const Constants& k) noexcept { return k.one - gain < k.hundredth; }
};

template <typename Sample>
inline const TransportConstants<Sample> transportConstants = TransportStep<Sample>::makeConstants();

// The rare per-lane events of a step, written once for both forms (each lane calls them alone).
namespace TransportEvents
{
// A splice's level target, from the depth and a fresh draw.
inline float spliceTarget (float depth, float r) noexcept { return 1.0f - (0.5f * r + 0.5f) * (0.99f * depth); }

// A new wow rate, from the wow setting as 0..1 and a fresh draw.
inline float wowRate (float w, float r) noexcept { return 1.0f + (2.0f * r - 1.0f) * 1.2f * w; }

// Samples of idle before the next splice starts, when each idle sample starts one with the given
// chance: one draw for the whole wait instead of one per sample, with the same odds (the wait is
// geometric: at least k with probability (1 - chance)^k).
inline int spliceWait (float chance, float r) noexcept
{
    constexpr int longest = INT_MAX / 2;
    if (chance >= 1.0f)
        return 0;
    if (r <= 0.0f || chance <= 0.0f)
        return longest;
    const double wait = std::floor (std::log ((double) r) / std::log1p (-(double) chance));
    return wait >= (double) longest ? longest : (int) wait;
}

// The rotation of one sample at the given phase step: its sine and its cosine less one.
struct Turn
{
    float sine, cosineLessOne;
};

inline Turn turnOf (float step) noexcept
{
    const double half = std::sin (0.5 * (double) step);
    return { (float) std::sin ((double) step), (float) (-2.0 * half * half) };
}
} // namespace TransportEvents
