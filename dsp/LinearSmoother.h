#pragma once

// The one ramp of the tape chain: parameter smoothing, bypass and output fades, the delay-time
// ramp and the noise-type crossfade all move linearly over a fixed number of samples.
struct LinearSmoother
{
    float current = 0.0f;
    float target = 0.0f;
    int countdown = 1;
    float step = 0.0f;
    int steps = 0;

    // Sets the ramp length and jumps to the target.
    void reset (double sampleRate, double seconds) noexcept;

    // Starts a ramp from the present value; with no ramp length it jumps.
    void setTarget (float v) noexcept;

    // Advances one sample and returns the new value.
    float next() noexcept
    {
        if (countdown <= 0)
            return target;

        // Measured back from the target instead of summing steps: over a long ramp of a large
        // value (a delay of 40,000 samples) summed rounding would end in a jump of several samples.
        if (--countdown > 0)
            current = target - step * (float) countdown;
        else
            current = target;

        return current;
    }
};
