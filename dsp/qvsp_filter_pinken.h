#pragma once

#include "dsp/qvsp_filter.h"
#include "dsp/simd/Lanes.h"

// The pinking filter's three one-pole sections side by side (pink0, pink2 and pink1 in lanes 0 to
// 2), all fed the same input: each lane does its own section's operations, so the lanes give
// exactly what the three sections one after another give.
struct PinkSections
{
    FloatLanes state;
    FloatLanes poles;
    FloatLanes gains;
    float direct;

    VELLOMAR_LANE_OP float process (float x) noexcept
    {
        state = poles * state + gains * FloatLanes::broadcast (x);
        return ((state.laneAt<2>() + state.laneAt<0>()) + state.laneAt<1>()) + direct * x;
    }
};

// Turns white noise pink with three one-pole sections (an economy pinking filter) and a direct
// part. The constants are made for 44.1 kHz; at another rate each section keeps its time
// constant, and the whole is lifted by the root of the rate over 44.1 kHz, so that white noise of
// the same level per sample comes out with the same level per octave at every rate. The states
// survive a sample-rate change.
class qvsp_filter_pinken : public qvsp_filter
{
public:
    qvsp_filter_pinken() noexcept : qvsp_filter (0.0f, 0.0f) {}

    float process (float x) override { return sections.process (x); }

    void computeCoefficients() override;

    // The sections in lanes, their states with them; poles, gains and the direct part for
    // 44.1 kHz until a rate is set.
    PinkSections sections { FloatLanes::zero(), FloatLanes::of (0.99765f, 0.57f, 0.963f, 0.0f),
                            FloatLanes::of (0.099046f, 1.0526913f, 0.2965164f, 0.0f), 0.1848f };
};
