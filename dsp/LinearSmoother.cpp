/*
 * Sets the ramp length and starts ramps from the present value; next() and fill() then count
 * `countdown` down towards `target`.
 */
#include "dsp/LinearSmoother.h"

#include <cmath>

void LinearSmoother::reset (double sampleRate, double seconds) noexcept
{
    steps = static_cast<int> (std::floor (sampleRate * seconds));
    current = target;
    countdown = 1;
}

void LinearSmoother::setTarget (float v) noexcept
{
    // Changes below one float epsilon are not worth a ramp.
    if (std::abs (v - target) < 1.1920929e-7f)
        return;

    target = v;

    if (steps > 0)
    {
        countdown = steps;
        // With `countdown` at `steps`, the first next() gives target - step * (steps - 1), which
        // is one step past `current`.
        step = (v - current) / static_cast<float> (steps);
    }
    else
    {
        current = v;
        countdown = 1;
    }
}
