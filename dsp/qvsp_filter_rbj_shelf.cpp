/*
 * Derives the shelf terms A, omega and beta; the gain and slope setters store their value, then
 * recompute.
 */
#include "dsp/qvsp_filter_rbj_shelf.h"

#include <cmath>

void qvsp_filter_rbj_shelf::computeCoefficients()
{
    shelfA = std::pow (10.0f, gainDb / 40.0f);
    computeOmega();
    const float a = shelfA;
    // At slope 1 beta is sqrt(2A); at slope 0.5 and A = 1 it is 2.
    shelfBeta = std::sqrt ((a * a + 1.0f) / slope - (a - 1.0f) * (a - 1.0f));
}

void qvsp_filter_rbj_shelf::setGain (float newGainDb)
{
    gainDb = newGainDb;
    computeCoefficients();
}

void qvsp_filter_rbj_shelf::setSlope (float newSlope)
{
    slope = newSlope;
    computeCoefficients();
}
