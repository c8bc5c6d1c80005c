/*
 * Clears the one-pole history and maps a corner frequency to its pole or zero position.
 */
#include "dsp/qvsp_filter_velkin.h"

#include <cmath>

void qvsp_filter_velkin::reset()
{
    x1 = 0.0f;
    y1 = 0.0f;
    y2 = 0.0f;
}

float qvsp_filter_velkin::cornerCoefficient (float cornerFrequency) const
{
    // At f = fs / 4, c = exp(-pi / 4), about 0.456.
    const float c = std::exp (static_cast<float> (-3.141592653589793 * static_cast<double> (cornerFrequency)
                                                  * static_cast<double> (inverseSampleRate)));
    return c < highestCoefficient ? c : highestCoefficient;
}
