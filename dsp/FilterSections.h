#pragma once

#include "dsp/simd/Lanes.h"

// The tape chain's small filters, written once over the sample type: the library's filter
// classes run them on one float, the tape lanes on four channels at once, with the same
// operations in the same order, so every lane gives what its filter gives alone.
//
// Each section names its fields for whoever moves settings or state between single filters and
// lanes: eachCoefficient and eachState call `visit` with one accessor per field, a function
// that gives that field of any section of the same shape (float or lanes, or a class built on it).

// A cookbook biquad (direct form I). The stored output history carries a tiny offset whose sign
// flips every sample, so the feedback never decays into denormal numbers and no per-sample test
// is needed.
template <typename Sample>
struct BiquadSection
{
    Sample a1 {}, a2 {};
    Sample b0 {}, b1 {}, b2 {};
    Sample x1 {}, x2 {};
    Sample y1 {}, y2 {};
    Sample denormalOffset = Lane::constant<Sample> (1.0e-12f);

    VELLOMAR_LANE_OP Sample process (Sample x) noexcept
    {
        const Sample y = feedForward (x) - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1 + denormalOffset;
        y1 = y;
        denormalOffset = -denormalOffset;
        return y;
    }

    // The same without the offset.
    VELLOMAR_LANE_OP Sample processWithoutOffset (Sample x) noexcept
    {
        const Sample y = feedForward (x) - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    template <typename Visit>
    static void eachCoefficient (Visit&& visit)
    {
        visit ([] (auto& s) -> auto& { return s.a1; });
        visit ([] (auto& s) -> auto& { return s.a2; });
        visit ([] (auto& s) -> auto& { return s.b0; });
        visit ([] (auto& s) -> auto& { return s.b1; });
        visit ([] (auto& s) -> auto& { return s.b2; });
    }

    template <typename Visit>
    static void eachState (Visit&& visit)
    {
        visit ([] (auto& s) -> auto& { return s.x1; });
        visit ([] (auto& s) -> auto& { return s.x2; });
        visit ([] (auto& s) -> auto& { return s.y1; });
        visit ([] (auto& s) -> auto& { return s.y2; });
        visit ([] (auto& s) -> auto& { return s.denormalOffset; });
    }

private:
    VELLOMAR_LANE_OP Sample feedForward (Sample x) const noexcept { return b0 * x + b1 * x1 + b2 * x2; }
};

// A one-pole, one-zero section: y = b0 x + b1 x[n-1] + a1 y[n-1] (feedback added, not
// subtracted). No denormal offset: block processing runs with flush-to-zero.
template <typename Sample>
struct OnePoleSection
{
    Sample a1 = Lane::constant<Sample> (1.0f);
    Sample b0 = Lane::constant<Sample> (1.0f);
    Sample b1 = Lane::constant<Sample> (1.0f);
    Sample x1 {}, y1 {}, y2 {};

    VELLOMAR_LANE_OP Sample process (Sample x) noexcept
    {
        const Sample y = b1 * x1 + b0 * x + a1 * y1;
        y2 = y1;
        x1 = x;
        y1 = y;
        return y;
    }

    template <typename Visit>
    static void eachCoefficient (Visit&& visit)
    {
        visit ([] (auto& s) -> auto& { return s.a1; });
        visit ([] (auto& s) -> auto& { return s.b0; });
        visit ([] (auto& s) -> auto& { return s.b1; });
    }

    template <typename Visit>
    static void eachState (Visit&& visit)
    {
        visit ([] (auto& s) -> auto& { return s.x1; });
        visit ([] (auto& s) -> auto& { return s.y1; });
        visit ([] (auto& s) -> auto& { return s.y2; });
    }
};

// The playback head's DC blocker: a one-pole high-pass, y = gain (x - x[n-1]) + pole y[n-1],
// its output flushed to zero below the normal range.
template <typename Sample>
struct DcBlockSection
{
    Sample pole {}, gain = Lane::constant<Sample> (1.0f);
    Sample input {}, output {};

    VELLOMAR_LANE_OP Sample process (Sample x) noexcept { return step (x, pole, gain, input, output); }

    // The same on fields kept elsewhere.
    VELLOMAR_LANE_OP static Sample step (Sample x, Sample pole, Sample gain, Sample& input, Sample& output) noexcept
    {
        const Sample y = gain * (x - input) + pole * output;
        input = x;
        output = Lane::flushDenormal (y);
        return output;
    }
};
