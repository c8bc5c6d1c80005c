#pragma once

#include "dsp/qvsp_filter.h"

// Turns white noise pink with three one-pole sections (an economy pinking filter). The states
// survive a sample-rate change; the coefficients do not depend on the rate.
class qvsp_filter_pinken : public qvsp_filter
{
public:
    qvsp_filter_pinken() noexcept : qvsp_filter (0.0f, 0.0f) {}

    // Inline: the noise runs it on every sample.
    float process (float x) override
    {
        pink0 = 0.99765f * pink0 + 0.099046f * x;
        pink2 = 0.57f * pink2 + 1.0526913f * x;
        pink1 = 0.963f * pink1 + 0.2965164f * x;
        return pink1 + pink0 + pink2 + 0.1848f * x;
    }

    void computeCoefficients() override {}

    float pink0 = 0.0f;
    float pink1 = 0.0f;
    float pink2 = 0.0f;
};
