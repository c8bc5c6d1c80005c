#pragma once

#include "dsp/qvsp_block.h"

// A block with a corner frequency and a Q. Setters skip values that have not really changed,
// so calling them every block costs nothing.
class qvsp_filter : public qvsp_block
{
public:
    qvsp_filter (float initialFrequency, float initialQ) noexcept
        : frequency (initialFrequency), q (initialQ) {}

    // Stores the rate, clears the history and recomputes the coefficients.
    void setSampleRate (float newSampleRate) override;

    virtual void setFrequency (float newFrequency);
    virtual void setQ (float newQ);
    virtual float getFrequency() const { return frequency; }
    virtual float getQ() const { return q; }
    virtual void setResonance (float resonance) { setQ (resonance); }
    virtual void computeCoefficients() = 0;

    float frequency;
    float q;
};
