#include "dsp/qvsp_filter_rbj.h"

#include <algorithm>
#include <cmath>

void qvsp_filter_rbj::reset()
{
    x1 = x2 = 0.0f;
    y1 = y2 = 0.0f;
}

void qvsp_filter_rbj::setPassThrough (bool on)
{
    if (on)
    {
        b0 = 1.0f;
        b1 = b2 = a1 = a2 = 0.0f;
    }
    else
    {
        reset();
        computeCoefficients();
    }
}

double qvsp_filter_rbj::designFrequency (double f, double rate) noexcept
{
    // Without a usable rate there is nothing to limit against; omega is then left at 0.
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return 0.0;

    const double lowest = rate * lowestDesignRatio, highest = rate * highestDesignRatio;
    return std::isfinite (f) ? std::min (std::max (f, lowest), highest) : highest;
}

void qvsp_filter_rbj::computeOmega()
{
    const double rate = static_cast<double> (sampleRate);
    const double f = designFrequency (static_cast<double> (frequency), rate);
    omega = rate > 0.0 ? static_cast<float> (6.283185307179586 * f / rate) : 0.0f;
    cosOmega = std::cos (omega);
    sinOmega = std::sin (omega);
}

void qvsp_filter_rbj::computeCoefficients()
{
    computeOmega();
    // sinh (1 / 2Q) instead of 1 / 2Q: a slightly broader response than the cookbook's.
    alpha = sinOmega * std::sinh (1.0f / (2.0f * q));
}
