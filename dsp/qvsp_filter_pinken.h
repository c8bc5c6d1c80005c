#pragma once

#include "dsp/qvsp_filter.h"
#include "dsp/simd/Lanes.h"

// The pinking filter's three one-pole sections side by side (pink0, pink2 and pink1 in lanes 0 to
// 2), all fed the same input: each lane does its own section's operations, so the lanes give
// exactly what the three sections one after another give.
struct PinkSections
{
    FloatLanes state;

    VELLOMAR_LANE_OP float process (float x) noexcept
    {
        const FloatLanes poles = FloatLanes::of (0.99765f, 0.57f, 0.963f, 0.0f);
        const FloatLanes gains = FloatLanes::of (0.099046f, 1.0526913f, 0.2965164f, 0.0f);
        state = poles * state + gains * FloatLanes::broadcast (x);
        return ((state.laneAt<2>() + state.laneAt<0>()) + state.laneAt<1>()) + 0.1848f * x;
    }
};

// Turns white noise pink with three one-pole sections (an economy pinking filter). The states
// survive a sample-rate change; the coefficients do not depend on the rate.
class qvsp_filter_pinken : public qvsp_filter
{
public:
    qvsp_filter_pinken() noexcept : qvsp_filter (0.0f, 0.0f) {}

    float process (float x) override
    {
        auto s = sections();
        const float y = s.process (x);
        setSections (s);
        return y;
    }

    void computeCoefficients() override {}

    // The states in lanes, for a run of samples, and back.
    PinkSections sections() const noexcept { return { FloatLanes::of (pink0, pink2, pink1, 0.0f) }; }
    void setSections (const PinkSections& s) noexcept
    {
        pink0 = s.state.laneAt<0>();
        pink2 = s.state.laneAt<1>();
        pink1 = s.state.laneAt<2>();
    }

    float pink0 = 0.0f;
    float pink1 = 0.0f;
    float pink2 = 0.0f;
};
