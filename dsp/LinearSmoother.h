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

    // The next `count` values, as that many calls of next() give them, worked out apart so that
    // a ramp's run of values is made side by side.
    void fill (float* values, int count) noexcept
    {
        if (countdown <= 0)
        {
            for (int n = 0; n < count; ++n)
                values[n] = target;
            return;
        }

        const int moving = countdown - 1 < count ? countdown - 1 : count;
        const int last = countdown - 1;
        for (int n = 0; n < moving; ++n)
            values[n] = target - step * (float) (last - n);
        for (int n = moving; n < count; ++n)
            values[n] = target;

        if (count >= countdown)
        {
            countdown = 0;
            current = target;
        }
        else
        {
            countdown -= count;
            current = values[count - 1];
        }
    }
};
