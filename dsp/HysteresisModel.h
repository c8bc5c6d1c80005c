#pragma once

#include "dsp/simd/LaneFunctions.h"

// The Jiles-Atherton model's slope and Runge-Kutta step, written once over the sample type: a
// tape channel alone runs it on floats, the tape lanes on four channels at once, with the same
// operations in the same order, so every lane gives what its channel gives alone. Both branches
// of every choice are evaluated and each lane keeps its own.
template <typename Sample>
struct HysteresisModel
{
    Sample saturation, shape, meanField, coercivity; // Ms, a, alpha, k
    Sample slopeScale, onePlusC, reversibleShare;   // Ms / a, 1 + c, c / (1 + c)

    static HysteresisModel of (Sample ms, Sample a, Sample alpha, Sample c, Sample k) noexcept
    {
        const Sample onePlus = Lane::constant<Sample> (1.0f) + c;
        return { ms, a, alpha, k, ms / a, onePlus, c / onePlus };
    }

    // L(q) = coth q - 1/q and dL/dq. Written as coth and 1/q, both cancel catastrophically in
    // single precision for small q (at 1e-3 a fifth of L is lost, at 1.5e-4 all of it), which
    // would strip quiet signals of their magnetisation; and sinh and cosh overflow for large q.
    // So: the series below 0.3, and one exponential above it.
    VELLOMAR_LANE_OP static void langevin (Sample q, Sample& langevinValue, Sample& langevinSlope) noexcept
    {
        using Lane::constant;
        const Sample absQ = Lane::abs (q);
        const auto nearZero = absQ < constant<Sample> (0.3f);

        const Sample one = constant<Sample> (1.0f);
        const Sample e = LaneFunctions::exp (constant<Sample> (-2.0f) * absQ);
        const Sample oneMinusE = one - e;
        const Sample inverseQ = one / q;
        const Sample fullL = Lane::copySign ((one + e) / oneMinusE, q) - inverseQ;
        const Sample fullS = inverseQ * inverseQ - (constant<Sample> (4.0f) * e) / (oneMinusE * oneMinusE);

        const Sample q2 = q * q;
        Sample seriesL = constant<Sample> (2.0f / 945.0f) + q2 * constant<Sample> (-1.0f / 4725.0f);
        seriesL = constant<Sample> (-1.0f / 45.0f) + q2 * seriesL;
        seriesL = constant<Sample> (1.0f / 3.0f) + q2 * seriesL;
        seriesL = q * seriesL;
        Sample seriesS = constant<Sample> (-1.0f / 675.0f) + q2 * constant<Sample> (2.0f / 10395.0f);
        seriesS = constant<Sample> (2.0f / 189.0f) + q2 * seriesS;
        seriesS = constant<Sample> (-1.0f / 15.0f) + q2 * seriesS;
        seriesS = constant<Sample> (1.0f / 3.0f) + q2 * seriesS;

        langevinValue = Lane::select (nearZero, seriesL, fullL);
        langevinSlope = Lane::select (nearZero, seriesS, fullS);
    }

    // dM/dH at field h and magnetisation m, for a field moving in `direction` (+1 or -1).
    VELLOMAR_LANE_OP Sample slope (Sample direction, Sample h, Sample m) const noexcept
    {
        using Lane::constant;
        const Sample q = (h + meanField * m) / shape;
        Sample langevinValue, langevinSlope;
        langevin (q, langevinValue, langevinSlope);

        const Sample anhysteretic = saturation * langevinValue;
        const Sample anhystereticSlope = slopeScale * langevinSlope;
        const Sample gap = anhysteretic - m;
        const Sample denominator = direction * coercivity - meanField * gap;

        // Domain walls move irreversibly only towards the anhysteretic curve in the direction
        // the field moves; just after a reversal the magnetisation changes reversibly alone.
        // Without this the slope turns negative there and the loop runs backwards.
        const auto towardsCurve = direction * gap > constant<Sample> (0.0f);
        const Sample irreversible = Lane::select (towardsCurve, gap / denominator / onePlusC, constant<Sample> (0.0f));
        const Sample full = irreversible + reversibleShare * anhystereticSlope;
        const auto degenerate = Lane::abs (denominator) < constant<Sample> (1.0e-9f);
        return Lane::select (degenerate, anhystereticSlope, full);
    }

    // One Runge-Kutta step of the magnetisation from (h0, m0) across a field change dH: fourth
    // order, or the midpoint step.
    VELLOMAR_LANE_OP Sample integrate (Sample direction, Sample h0, Sample m0, Sample dH, bool fourthOrder) const noexcept
    {
        using Lane::constant;
        const Sample half = constant<Sample> (0.5f) * dH;
        const Sample k1 = slope (direction, h0, m0);
        const Sample hHalf = h0 + half;
        const Sample k2 = slope (direction, hHalf, m0 + half * k1);

        if (fourthOrder)
        {
            const Sample k3 = slope (direction, hHalf, m0 + half * k2);
            const Sample k4 = slope (direction, h0 + dH, m0 + dH * k3);
            const Sample two = constant<Sample> (2.0f);
            const Sample sum = ((k1 + two * k2) + two * k3) + k4;
            return m0 + (dH / constant<Sample> (6.0f)) * sum;
        }

        return m0 + dH * k2;
    }
};
