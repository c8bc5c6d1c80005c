/*
 * Places the high shelf's pole and zero from the gain and corner, then scales the numerator so the
 * DC gain is exactly 1.
 */
#include "dsp/qvsp_filter_velkin_high_shelf.h"

void qvsp_filter_velkin_high_shelf::computeCoefficients()
{
    const float g = linearGain();

    // A boost raises the pole, a cut lowers the zero.
    if (gainDb > 0.0f)
    {
        poleFrequency = g * frequency;
        zeroFrequency = frequency;
    }
    else
    {
        poleFrequency = frequency;
        zeroFrequency = frequency / g;
    }

    const float zero = cornerCoefficient (zeroFrequency);
    a1 = cornerCoefficient (poleFrequency);
    // With b0 = -n and b1 = n zero, the DC gain n (zero - 1) / (1 - a1) is 1.
    normalisation = (1.0f - a1) / (zero - 1.0f);
    b0 = -normalisation;
    b1 = normalisation * zero;
}
