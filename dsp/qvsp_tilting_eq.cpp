#include "dsp/qvsp_tilting_eq.h"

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
