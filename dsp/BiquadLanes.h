#pragma once

#include "dsp/LaneMath.h"
#include "dsp/qvsp_filter_rbj.h"

#include <array>

// Up to four cookbook biquads in lanes: the same BiquadSection as qvsp_filter_rbj, so each lane
// gives exactly what its filter gives alone. The filters are designs: their state lives here.
struct BiquadLanes : BiquadSection<FloatLanes>
{
    // The designs' present coefficients, a lane each (zeros for a missing one); the state stays.
    void takeCoefficients (const std::array<qvsp_filter_rbj*, 4>& filters) noexcept { LaneMath::takeCoefficients (*this, filters); }
};
