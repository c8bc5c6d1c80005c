#pragma once

#include "dsp/FilterSections.h"
#include "dsp/qvsp_filter.h"

// A one-pole, one-zero section (OnePoleSection on one float): y = b0 x + b1 x[n-1] + a1 y[n-1].
class qvsp_filter_velkin : public qvsp_filter, public OnePoleSection<float>
{
public:
    qvsp_filter_velkin() noexcept : qvsp_filter (1000.0f, 0.0f) {}

    void reset() override;
    float process (float x) override;
    void computeCoefficients() override = 0;

protected:
    // exp (-pi f / fs), the pole or zero position of a corner at f. Every positive f lies inside
    // the unit circle, so no corner needs an upper limit (one past Nyquist only flattens the
    // shelf); the position is kept below 1 - 1e-6 (a corner of at least 3.2e-7 of the rate), so
    // the pole never reaches the circle and the high shelf's normalisation never divides by 0.
    static constexpr float highestCoefficient = 1.0f - 1.0e-6f;
    float cornerCoefficient (float cornerFrequency) const;
};

// Inline: it runs for every sample of every shelf.
inline float qvsp_filter_velkin::process (float x)
{
    return OnePoleSection<float>::process (x);
}
