#pragma once

#include "dsp/simd/LaneFunctions.h"

// The Jiles-Atherton model's slope and Runge-Kutta step, written once over the sample type: a
// tape channel alone runs it on floats, the tape lanes on four channels at once, with the same
// operations in the same order, so every lane gives what its channel gives alone. Both branches
// of every choice are evaluated and each lane keeps its own.
template <typename Sample>
struct HysteresisModel
{
    // The settings as the slope uses them, folded once: 1 / a, and k and alpha times (1 + c) so
    // that the irreversible part needs one division.
    Sample saturation, inverseShape, meanField;       // Ms, 1 / a, alpha
    Sample scaledCoercivity, scaledMeanField;         // k (1 + c), alpha (1 + c)
    Sample reversibleSlopeScale;                      // Ms c / (a (1 + c))

    static HysteresisModel of (Sample ms, Sample a, Sample alpha, Sample c, Sample k) noexcept
    {
        const Sample onePlusC = Lane::constant<Sample> (1.0f) + c;
        return { ms, Lane::constant<Sample> (1.0f) / a, alpha, k * onePlusC, alpha * onePlusC, (ms / a) * (c / onePlusC) };
    }

    // L(q) = coth q - 1/q and dL/dq. Written as coth and 1/q, both cancel catastrophically in
    // single precision for small q (at 1e-3 a fifth of L is lost, at 1.5e-4 all of it), which
    // would strip quiet signals of their magnetisation; and sinh and cosh overflow for large q.
    // So: the series below 0.3, and one exponential above it. Just above 0.3 the closed form
    // keeps about 2e-6 of L and 5e-6 of dL/dq, so the series stops where its next terms
    // (5e-7 and 4e-8 there) fall below that.
    VELLOMAR_LANE_OP static void langevin (Sample q, Sample& langevinValue, Sample& langevinSlope) noexcept
    {
        using Lane::constant;
        const Sample absQ = Lane::abs (q);
        const Sample seriesLimit = constant<Sample> (0.3f);

        const Sample one = constant<Sample> (1.0f);
        const Sample e = LaneFunctions::expOfNonPositive (constant<Sample> (-2.0f) * absQ);
        const Sample oneMinusE = one - e;
        const Sample inverseQ = one / q;
        const Sample fullL = Lane::withSignOf ((one + e) / oneMinusE, q) - inverseQ;
        const Sample fullS = inverseQ * inverseQ - (constant<Sample> (4.0f) * e) / (oneMinusE * oneMinusE);

        const Sample q2 = q * q;
        Sample seriesL = constant<Sample> (-1.0f / 45.0f) + q2 * constant<Sample> (2.0f / 945.0f);
        seriesL = constant<Sample> (1.0f / 3.0f) + q2 * seriesL;
        seriesL = q * seriesL;
        Sample seriesS = constant<Sample> (2.0f / 189.0f) + q2 * constant<Sample> (-1.0f / 675.0f);
        seriesS = constant<Sample> (-1.0f / 15.0f) + q2 * seriesS;
        seriesS = constant<Sample> (1.0f / 3.0f) + q2 * seriesS;

        langevinValue = Lane::selectLess (absQ, seriesLimit, seriesL, fullL);
        langevinSlope = Lane::selectLess (absQ, seriesLimit, seriesS, fullS);
    }

    // The coercivity term of the slope's denominator for a field moving in `direction` (+1 or -1).
    VELLOMAR_LANE_OP Sample directedCoercivity (Sample direction) const noexcept { return direction * scaledCoercivity; }

    // dM/dH at field h and magnetisation m, for the directed coercivity of the field's direction.
    //
    // Domain walls move irreversibly only towards the anhysteretic curve in the direction the
    // field moves; just after a reversal the magnetisation changes reversibly alone. Without
    // this the slope turns negative there and the loop runs backwards. The denominator keeps
    // the direction's sign while alpha |gap| < k, which the tape's settings meet many times over
    // (|gap| stays within a few Ms, alpha / k is 1/75), so the irreversible part is towards the
    // curve exactly where it is positive. The settings are the channel's public fields, though:
    // with no pinning (k 0) the denominator can reach zero, and there the tape follows the
    // anhysteretic curve instead of dividing by it.
    VELLOMAR_LANE_OP Sample slope (Sample coercivityTerm, Sample h, Sample m) const noexcept
    {
        Sample denominator;
        return slope (coercivityTerm, h, m, denominator);
    }

    // The same, with the denominator of the irreversible part as well.
    VELLOMAR_LANE_OP Sample slope (Sample coercivityTerm, Sample h, Sample m, Sample& denominator) const noexcept
    {
        using Lane::constant;
        const Sample q = (h + meanField * m) * inverseShape;
        Sample langevinValue, langevinSlope;
        langevin (q, langevinValue, langevinSlope);

        const Sample gap = saturation * langevinValue - m;
        denominator = coercivityTerm - scaledMeanField * gap;
        const Sample irreversible = Lane::max (gap / denominator, constant<Sample> (0.0f));
        const Sample jilesAtherton = irreversible + reversibleSlopeScale * langevinSlope;
        const Sample anhystereticSlope = (saturation * inverseShape) * langevinSlope;
        return Lane::selectLess (Lane::abs (denominator), constant<Sample> (1.0e-9f), anhystereticSlope, jilesAtherton);
    }

    // One Runge-Kutta step of the magnetisation from (h0, m0) across a field change dH: fourth
    // order, or the midpoint step.
    VELLOMAR_LANE_OP Sample integrate (Sample coercivityTerm, Sample h0, Sample m0, Sample dH, bool fourthOrder) const noexcept
    {
        return integrate (coercivityTerm, h0, m0, dH, fourthOrder, slope (coercivityTerm, h0, m0));
    }

    // The same from the slope k1 at (h0, m0), where another step from there has it already.
    VELLOMAR_LANE_OP Sample integrate (Sample coercivityTerm, Sample h0, Sample m0, Sample dH, bool fourthOrder, Sample k1) const noexcept
    {
        using Lane::constant;
        const Sample half = constant<Sample> (0.5f) * dH;
        const Sample hHalf = h0 + half;
        const Sample k2 = slope (coercivityTerm, hHalf, m0 + half * k1);

        if (fourthOrder)
        {
            const Sample k3 = slope (coercivityTerm, hHalf, m0 + half * k2);
            const Sample k4 = slope (coercivityTerm, h0 + dH, m0 + dH * k3);
            const Sample middle = k2 + k3;
            const Sample sum = (k1 + k4) + (middle + middle);
            return m0 + (dH * constant<Sample> (1.0f / 6.0f)) * sum;
        }

        return m0 + dH * k2;
    }

    // One step from (h0, m0) across a large field change dH, stable however large: exponential
    // time differencing (Cox and Matthews' ETD2RK). Near the curve the irreversible part is
    // (Man - M) / D, a relaxation within D of field (about k (1 + c), 0.14), far shorter than
    // the step; that part is solved exactly with D frozen at the start, the rest of the slope
    // taken as linear in the field between the start and a predicted end. So the step keeps the
    // lag behind the curve however far the field moves, where an explicit step overshoots once
    // dH exceeds about 2.8 D. Two slope evaluations and one exponential. A denominator of the
    // wrong sign or none (no pinning) leaves the plain second-order (Heun) step.
    VELLOMAR_LANE_OP Sample exponentialStep (Sample coercivityTerm, Sample h0, Sample m0, Sample dH) const noexcept
    {
        Sample denominator;
        const Sample k1 = slope (coercivityTerm, h0, m0, denominator);
        return exponentialStep (coercivityTerm, h0, m0, dH, k1, denominator);
    }

    // The same from the slope k1 at (h0, m0) and its denominator.
    VELLOMAR_LANE_OP Sample exponentialStep (Sample coercivityTerm, Sample h0, Sample m0, Sample dH, Sample k1, Sample denominator) const noexcept
    {
        using Lane::constant;
        const Sample zero = constant<Sample> (0.0f), one = constant<Sample> (1.0f);

        // z = -dH / D, the stiff part's exponent across the step: non-positive, bounded; NaN goes to 0.
        Sample z = Lane::max (Lane::min ((zero - dH) / denominator, zero), constant<Sample> (-80.0f));
        z = Lane::selectLess (Lane::abs (denominator), constant<Sample> (1.0e-9f), zero, z);

        // phi1 = (e^z - 1) / z and phi2 = (phi1 - 1) / z, from their series where they cancel.
        const Sample inverseZ = one / z;
        const Sample directPhi1 = (LaneFunctions::expOfNonPositive (z) - one) * inverseZ;
        const Sample directPhi2 = (directPhi1 - one) * inverseZ;
        Sample seriesPhi1 = constant<Sample> (1.0f / 6.0f) + z * constant<Sample> (1.0f / 24.0f);
        seriesPhi1 = one + z * (constant<Sample> (0.5f) + z * seriesPhi1);
        Sample seriesPhi2 = constant<Sample> (1.0f / 24.0f) + z * constant<Sample> (1.0f / 120.0f);
        seriesPhi2 = constant<Sample> (0.5f) + z * (constant<Sample> (1.0f / 6.0f) + z * seriesPhi2);
        const Sample seriesLimit = constant<Sample> (-0.1f);
        const Sample phi1 = Lane::selectGreater (z, seriesLimit, seriesPhi1, directPhi1);
        const Sample phi2 = Lane::selectGreater (z, seriesLimit, seriesPhi2, directPhi2);

        const Sample predicted = m0 + (dH * phi1) * k1;
        const Sample k2 = slope (coercivityTerm, h0 + dH, predicted);
        return predicted + phi2 * (dH * (k2 - k1) - z * (predicted - m0));
    }
};
