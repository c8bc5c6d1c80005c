#pragma once

#include "dsp/simd/Lanes.h"

// Elementary functions written once over the sample type (float, or FloatLanes for four at
// once), so a channel alone and the channels in lanes compute exactly the same values.
namespace LaneFunctions
{
// e^x, within 2 ulp of the exact value for x from -87 to 88; below -87.3 it is e^-87.3 (about
// 1.2e-38), above 88.3 e^88.3. Cody and Waite's reduction to r = x - n ln 2 with |r| <= ln 2 / 2,
// a degree-6 polynomial for e^r, and the exponent n put in the bits.
template <typename Sample>
VELLOMAR_LANE_OP Sample exp (Sample x) noexcept
{
    using Lane::constant;
    x = Lane::min (Lane::max (x, constant<Sample> (-87.3f)), constant<Sample> (88.3f));
    const Sample n = Lane::rounded (x * constant<Sample> (1.44269504f));
    const Sample r = (x - n * constant<Sample> (0.693359375f)) - n * constant<Sample> (-2.12194440e-4f);
    Sample p = constant<Sample> (1.9875691500e-4f);
    p = p * r + constant<Sample> (1.3981999507e-3f);
    p = p * r + constant<Sample> (8.3334519073e-3f);
    p = p * r + constant<Sample> (4.1665795894e-2f);
    p = p * r + constant<Sample> (1.6666665459e-1f);
    p = p * r + constant<Sample> (5.0000001201e-1f);
    const Sample y = (p * (r * r) + r) + constant<Sample> (1.0f);
    return Lane::timesPowerOfTwo (y, n);
}

// e^x for x <= 0, the hysteresis model's range, within 2 ulp of the exact value down to -87;
// below -87.3 it is e^-87.3 (about 1.2e-38). The same reduction as exp, the whole number of
// halvings kept as an integer for the exponent bits, and a degree-4 polynomial fitted for the
// least relative error (3e-9) on |r| <= ln 2 / 2, one term shorter than the Taylor form needs.
template <typename Sample>
VELLOMAR_LANE_OP Sample expOfNonPositive (Sample x) noexcept
{
    using Lane::constant;
    x = Lane::max (x, constant<Sample> (-87.3f));
    const auto halvings = Lane::nearestInt (x * constant<Sample> (1.44269504f));
    const Sample n = Lane::toFloat (halvings);
    const Sample r = (x - n * constant<Sample> (0.693359375f)) - n * constant<Sample> (-2.12194440e-4f);
    Sample p = constant<Sample> (1.381461276e-3f);
    p = p * r + constant<Sample> (8.368710056e-3f);
    p = p * r + constant<Sample> (4.166838899e-2f);
    p = p * r + constant<Sample> (1.666652113e-1f);
    p = p * r + constant<Sample> (4.999999404e-1f);
    const Sample y = (p * (r * r) + r) + constant<Sample> (1.0f);
    // y is within 0.7 .. 1.42 and y 2^n stays normal down to the clamp, so the scaling is exact.
    return Lane::scaledByPowerOfTwo (y, halvings);
}

// sin x for phases from -8 pi to 8 pi, within 2e-7 of the exact value: the phase reduced to
// -pi..pi (2 pi in two parts, the first of few bits, so the reduction is exact to float precision), folded to
// -pi/2..pi/2 and an odd polynomial of degree 11 there.
template <typename Sample>
VELLOMAR_LANE_OP Sample sine (Sample x) noexcept
{
    using Lane::constant;
    const Sample turns = Lane::rounded (x * constant<Sample> (0.159154943f));
    Sample y = (x - turns * constant<Sample> (6.28125f)) - turns * constant<Sample> (1.93530717958647692e-3f);

    // sin (pi - y) = sin y: the half-turn's two parts again, on the side of y's sign.
    const Sample half = constant<Sample> (3.14159274f), halfRest = constant<Sample> (-8.74227766e-8f);
    const auto beyond = Lane::abs (y) > constant<Sample> (1.57079637f);
    const auto positive = y > constant<Sample> (0.0f);
    const Sample folded = Lane::select (positive, (half - y) + halfRest, (-half - y) - halfRest);
    y = Lane::select (beyond, folded, y);

    const Sample y2 = y * y;
    Sample p = constant<Sample> (-2.50521084e-8f);
    p = p * y2 + constant<Sample> (2.75573192e-6f);
    p = p * y2 + constant<Sample> (-1.98412698e-4f);
    p = p * y2 + constant<Sample> (8.33333333e-3f);
    p = p * y2 + constant<Sample> (-1.66666667e-1f);
    return y + y * (y2 * p);
}
} // namespace LaneFunctions
