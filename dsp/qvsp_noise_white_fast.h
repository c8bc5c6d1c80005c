#pragma once

#include "dsp/qvsp_block.h"

#include <cmath>

// White noise from a chaotic map: square the state, keep the fraction. Cheap, deterministic from
// its start value, output in [-1, 1). process passes its input; nextSample generates.
class qvsp_noise_white_fast : public qvsp_block
{
public:
    // roundingInstruction: where the build has one (SSE4.1 and later), the whole part is taken
    // by it, not through an integer; the same value, as the square stays below 400.
    template <bool roundingInstruction = false>
    float nextSample() noexcept
    {
        const double t = state * state;
        const double f = t - (roundingInstruction ? std::trunc (t) : static_cast<double> (static_cast<int> (t)));
        state = f + 19.0;
        return static_cast<float> ((f - 0.5) * 2.0);
    }

    double state = 19.191919326782227;
};
