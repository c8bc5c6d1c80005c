#pragma once

#include "dsp/qvsp_saturator.h"

// A soft limiter: the identity up to +-1, then a tanh bend towards +-limit with slope 1 at the
// knee. limit must be above 1 (at 1 it becomes a hard clip).
class qvsp_saturator_adjustableLimit : public qvsp_saturator
{
public:
    float process (float x) override;

    float limit = 1.1f;
};
