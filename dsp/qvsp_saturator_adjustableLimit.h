#pragma once

#include "dsp/qvsp_saturator.h"

#include <cmath>

// A soft limiter: the identity up to +-1, then a tanh bend towards +-limit with slope 1 at the
// knee. limit must be above 1 (at 1 it becomes a hard clip).
class qvsp_saturator_adjustableLimit : public qvsp_saturator
{
public:
    // Inline for the identity part, which is where the feedback loop spends nearly all its time.
    float process (float x) override { return std::abs (x) <= 1.0f ? x : bend (x); }

    float limit = 1.1f;

private:
    float bend (float x) const noexcept;
};
