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

    float process (float x) override
    {
        auto s = sections();
        const float y = s.process (x);
        setSections (s);
        return y;
    }

    void computeCoefficients() override;

    // The states in lanes, for a run of samples, and back.
    PinkSections sections() const noexcept
    {
        return { FloatLanes::of (pink0, pink2, pink1, 0.0f), FloatLanes::of (pole0, pole2, pole1, 0.0f),
                 FloatLanes::of (gain0, gain2, gain1, 0.0f), direct };
    }
    void setSections (const PinkSections& s) noexcept
    {
        pink0 = s.state.laneAt<0>();
        pink2 = s.state.laneAt<1>();
        pink1 = s.state.laneAt<2>();
    }

    float pink0 = 0.0f;
    float pink1 = 0.0f;
    float pink2 = 0.0f;

    // The sections' poles and gains and the direct part, for 44.1 kHz until a rate is set.
    float pole0 = 0.99765f, pole1 = 0.963f, pole2 = 0.57f;
    float gain0 = 0.099046f, gain1 = 0.2965164f, gain2 = 1.0526913f;
    float direct = 0.1848f;
};
