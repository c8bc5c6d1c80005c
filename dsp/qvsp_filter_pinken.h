#pragma once

#include "dsp/qvsp_filter.h"

// Turns white noise pink with three one-pole sections (an economy pinking filter). The states
// survive a sample-rate change; the coefficients do not depend on the rate.
class qvsp_filter_pinken : public qvsp_filter
{
public:
    qvsp_filter_pinken() noexcept : qvsp_filter (0.0f, 0.0f) {}

    float process (float x) override;
    void computeCoefficients() override {}

    float pink0 = 0.0f;
    float pink1 = 0.0f;
    float pink2 = 0.0f;
};
