#pragma once

// The hysteresis lanes' step, inline: both builds of the tape lanes (see SimdPath) and a lone
// channel take it into their own code. Include only where the step runs.
#include "dsp/HysteresisLanes.h"
#include "dsp/LaneMath.h"
#include "dsp/SimdPath.h"
#include "dsp/simd/LaneFunctions.h"

#include <algorithm>

inline void HysteresisStep::takeSettings() noexcept
{
    model = HysteresisModel<FloatLanes>::of (saturation, shape, meanField, reversibility, coercivity);
    limit = Lane::mul (FloatLanes::broadcast (1.05f), saturation);
    negativeLimit = Lane::sub (FloatLanes::zero(), limit);
}

VELLOMAR_KERNEL FloatLanes HysteresisStep::integrate (FloatLanes coercivityTerm, FloatLanes h0, FloatLanes m0, FloatLanes dH) const noexcept
{
    return model.integrate (coercivityTerm, h0, m0, dH, fourthOrder);
}

// Each lane as alone: one explicit step while its field moves by at most 1 / subStepsPerUnitField,
// else equal exponential steps, at most 16 (a NaN change takes the explicit step). The lanes run
// the largest count, each stopping after its own; the explicit step only if some lane takes it.
VELLOMAR_KERNEL FloatLanes HysteresisStep::integrateInSubSteps (FloatLanes coercivityTerm, FloatLanes h0, FloatLanes m0, FloatLanes dH,
                                                                      FloatLanes absDH) const noexcept
{
    const FloatLanes one = FloatLanes::broadcast (1.0f);
    const FloatLanes large = Lane::greater (Lane::mul (absDH, subStepsPerUnitField), one);
    const int largeLanes = Lane::signBits (large);
    if (largeLanes == 0)
        return integrate (coercivityTerm, h0, m0, dH);

    // Both steps start from the slope at (h0, m0).
    FloatLanes denominator;
    const FloatLanes k1 = model.slope (coercivityTerm, h0, m0, denominator);
    const FloatLanes explicitStep = largeLanes != 0xf ? model.integrate (coercivityTerm, h0, m0, dH, fourthOrder, k1) : m0;

    const FloatLanes wanted = Lane::mul (absDH, exponentialStepsPerUnitField);
    const FloatLanes capped = LaneMath::select (large, Lane::min (wanted, FloatLanes::broadcast (16.0f)), one);
    const FloatLanes truncated = Lane::toFloat (truncateToInt (capped));
    const FloatLanes steps = Lane::max (Lane::add (truncated, Lane::bitAnd (Lane::less (truncated, capped), one)), one);
    const FloatLanes stepField = Lane::div (dH, steps);
    const FloatLanes counts = Lane::bitAnd (large, steps);

    alignas (16) float each[4];
    Lane::store (each, counts);
    const int mostSteps = (int) std::max (std::max (each[0], each[1]), std::max (each[2], each[3]));

    FloatLanes m = model.exponentialStep (coercivityTerm, h0, m0, stepField, k1, denominator);
    FloatLanes at = Lane::add (h0, stepField);
    for (int i = 1; i < mostSteps; ++i)
    {
        m = LaneMath::select (Lane::less (FloatLanes::broadcast ((float) i), counts), model.exponentialStep (coercivityTerm, at, m, stepField), m);
        at = Lane::add (at, stepField);
    }
    return LaneMath::select (large, m, explicitStep);
}

template <bool subSteps>
VELLOMAR_KERNEL FloatLanes HysteresisStep::step (FloatLanes x) noexcept
{
    const FloatLanes h = Lane::mul (x, driveGain);
    const FloatLanes dH = Lane::sub (h, previousField);
    return stepTo<subSteps> (h, dH, LaneMath::absolute (dH));
}

template <bool subSteps>
VELLOMAR_KERNEL FloatLanes HysteresisStep::stepTo (FloatLanes h, FloatLanes dH, FloatLanes absDH) noexcept
{
    const FloatLanes h0 = previousField;
    const FloatLanes m0 = magnetisation;

    // Tiny changes keep the previous direction, so noise does not flip the loop.
    direction = Lane::selectGreater (absDH, FloatLanes::broadcast (1.0e-6f), Lane::withSignOf (FloatLanes::broadcast (1.0f), dH), direction);

    const FloatLanes coercivityTerm = model.directedCoercivity (direction);
    FloatLanes m = subSteps ? integrateInSubSteps (coercivityTerm, h0, m0, dH, absDH) : integrate (coercivityTerm, h0, m0, dH);

    // No step at all for a field that did not move (NaN compares false and steps, as alone).
    m = Lane::selectLess (absDH, FloatLanes::broadcast (1.0e-9f), m0, m);

    const FloatLanes finite = Lane::equal (Lane::sub (m, m), FloatLanes::zero());
    m = Lane::bitAnd (finite, m);

    m = Lane::min (Lane::max (m, negativeLimit), limit);

    previousField = Lane::flushDenormal (h);
    magnetisation = Lane::flushDenormal (m);
    return magnetisation;
}

VELLOMAR_KERNEL bool HysteresisStep::needsSubSteps (const FloatLanes* sub, int count) const noexcept
{
    FloatLanes before = previousField, large = FloatLanes::zero();
    for (int j = 0; j < count; ++j)
    {
        const FloatLanes h = Lane::mul (sub[j], driveGain);
        large = Lane::bitOr (large, Lane::greater (Lane::mul (LaneMath::absolute (Lane::sub (h, before)), subStepsPerUnitField), FloatLanes::broadcast (1.0f)));
        before = h;
    }
    return Lane::signBits (large) != 0;
}
