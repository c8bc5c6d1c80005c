/*
 * Every change of rate, frequency or Q ends in a call to the subclass's computeCoefficients.
 */
#include "dsp/qvsp_filter.h"

#include <cmath>

void qvsp_filter::setSampleRate (float newSampleRate)
{
    qvsp_block::setSampleRate (newSampleRate);
    // The history is cleared before the new coefficients take effect.
    reset();
    computeCoefficients();
}

void qvsp_filter::setFrequency (float newFrequency)
{
    // For values of ordinary size, any real change exceeds 1e-12, so in effect only an equal value
    // returns early.
    if (std::abs (frequency - newFrequency) < 1e-12)
        return;

    frequency = newFrequency;
    computeCoefficients();
}

void qvsp_filter::setQ (float newQ)
{
    if (std::abs (q - newQ) < 1e-12)
        return;

    q = newQ;
    computeCoefficients();
}
