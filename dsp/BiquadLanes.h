#pragma once

#include "dsp/LaneMath.h"
#include "dsp/qvsp_filter_rbj.h"

#include <array>

// Up to four cookbook biquads in lanes: the same BiquadSection as qvsp_filter_rbj, so each lane
// gives exactly what its filter gives alone. While the lanes run, the filters' state lives here;
// give hands it back. A lane without a filter carries zeros.
struct BiquadLanes : BiquadSection<FloatLanes>
{
    void take (const std::array<qvsp_filter_rbj*, 4>& filters) noexcept
    {
        LaneMath::takeCoefficients (*this, filters);
        LaneMath::takeState (*this, filters);
    }

    void give (const std::array<qvsp_filter_rbj*, 4>& filters) const noexcept { LaneMath::giveState (*this, filters); }
};
