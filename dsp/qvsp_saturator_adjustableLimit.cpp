/*
 * Bends samples past +-1 towards +-limit with a scaled tanh.
 */
#include "dsp/qvsp_saturator_adjustableLimit.h"

#include <cmath>

float qvsp_saturator_adjustableLimit::bend (float x) const noexcept
{
    const float sign = x > 0.0f ? 1.0f : -1.0f;
    const float headroom = limit - 1.0f;
    // At limit 1.1, x = 1.05 gives about 1.046.
    return sign * (std::tanh ((std::abs (x) - 1.0f) / headroom) * headroom + 1.0f);
}
