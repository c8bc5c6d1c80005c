/*
 * Converts decibels to linear gain and places the low shelf's corners; the base computation sets
 * only the zero's coefficient.
 */
#include "dsp/qvsp_filter_velkin_shelf.h"

#include <cmath>

float qvsp_filter_velkin_shelf::linearGain() const
{
    return std::pow (10.0f, gainDb * 0.05f);
}

void qvsp_filter_velkin_shelf::chooseLowShelfCorners()
{
    const float g = linearGain();

    // A cut gives g below 1, so frequency / g is above the corner: at -6 dB g is about 0.5 and the
    // pole sits near 2f.
    if (gainDb < 0.0f)
    {
        poleFrequency = frequency / g;
        zeroFrequency = frequency;
    }
    else
    {
        poleFrequency = frequency;
        zeroFrequency = g * frequency;
    }
}

void qvsp_filter_velkin_shelf::computeCoefficients()
{
    chooseLowShelfCorners();
    b1 = cornerCoefficient (zeroFrequency);
}

void qvsp_filter_velkin_shelf::setGain (float newGainDb)
{
    gainDb = newGainDb;
    computeCoefficients();
}
