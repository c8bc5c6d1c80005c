/*
 * Computes the high-shelf biquad coefficients from the shelf base's A, beta and the cosine and
 * sine of omega, normalising all five by a0.
 */
#include "dsp/qvsp_filter_rbj_high_shelf.h"

void qvsp_filter_rbj_high_shelf::computeCoefficients()
{
    qvsp_filter_rbj_shelf::computeCoefficients();
    const float a = shelfA;
    const float c = cosOmega;
    // e stands for the cookbook's 2 sqrt(A) alpha, which beta times sin omega equals.
    const float e = shelfBeta * sinOmega;
    const float a0 = (a + 1.0f) - (a - 1.0f) * c + e;
    b0 = a * ((a + 1.0f) + (a - 1.0f) * c + e) / a0;
    b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c) / a0;
    b2 = a * ((a + 1.0f) + (a - 1.0f) * c - e) / a0;
    a1 = 2.0f * ((a - 1.0f) - (a + 1.0f) * c) / a0;
    a2 = ((a + 1.0f) - (a - 1.0f) * c - e) / a0;
}
