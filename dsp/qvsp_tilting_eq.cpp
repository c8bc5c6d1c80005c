#include "dsp/qvsp_tilting_eq.h"

#include <algorithm>
#include <cmath>

qvsp_tilting_eq::qvsp_tilting_eq()
    : qvsp_filter (0.0f, 0.0f)
{
    qvsp_tilting_eq::setTilt (tilt);
}

void qvsp_tilting_eq::reset()
{
    lowShelf.reset();
    highShelf.reset();
}

void qvsp_tilting_eq::setSampleRate (float newSampleRate)
{
    // The shelves run at the rate; this object's own rate fields mean nothing.
    lowShelf.setSampleRate (newSampleRate);
    highShelf.setSampleRate (newSampleRate);
}

void qvsp_tilting_eq::setFrequency (float newFrequency)
{
    lowShelf.setFrequency (newFrequency);
    highShelf.setFrequency (newFrequency);
}

void qvsp_tilting_eq::setTilt (float newTilt)
{
    tilt = newTilt;
    lowShelf.setGain ((1.0f - 2.0f * newTilt) * range);
    highShelf.setGain ((2.0f * newTilt - 1.0f) * range);
}

void qvsp_tilting_eq::setRange (float newRangeDb)
{
    range = newRangeDb;
    setTilt (tilt);
}

float qvsp_tilting_eq::peakGain() const noexcept
{
    // y = b0 x + b1 x[n-1] + a1 y[n-1] at z = 1 (DC) and z = -1 (Nyquist).
    auto gainAt = [] (const qvsp_filter_velkin& f, float z) { return (f.b0 + f.b1 * z) / (1.0f - f.a1 * z); };
    const float low = std::abs (gainAt (lowShelf, 1.0f) * gainAt (highShelf, 1.0f));
    const float high = std::abs (gainAt (lowShelf, -1.0f) * gainAt (highShelf, -1.0f));
    return std::max (low, high);
}
