/*
 * Computes the second-order high-pass coefficients from the base's omega and alpha, dividing each
 * by a0 = 1 + alpha.
 */
#include "dsp/qvsp_filter_rbj_high_pass.h"

void qvsp_filter_rbj_high_pass::computeCoefficients()
{
    qvsp_filter_rbj::computeCoefficients();
    const float a0 = 1.0f + alpha;
    b0 = (1.0f + cosOmega) / 2.0f / a0;
    b1 = -(1.0f + cosOmega) / a0;
    b2 = b0;
    a1 = -2.0f * cosOmega / a0;
    a2 = (1.0f - alpha) / a0;
}
