#pragma once

#include "dsp/qvsp_filter_velkin.h"

// A one-pole shelf: the gain moves the pole or the zero away from the corner frequency.
class qvsp_filter_velkin_shelf : public qvsp_filter_velkin
{
public:
    qvsp_filter_velkin_shelf() noexcept { b0 = -1.0f; }

    void computeCoefficients() override;

    // Always recomputes, changed or not.
    virtual void setGain (float newGainDb);

    float gainDb = 0.0f;
    float poleFrequency = 1000.0f;
    float zeroFrequency = 1000.0f;

protected:
    // 10^(dB / 20): the linear gain.
    float linearGain() const;

    // A cut lowers the pole, a boost raises the zero.
    void chooseLowShelfCorners();
};
