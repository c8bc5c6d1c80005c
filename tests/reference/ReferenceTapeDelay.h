#pragma once

// The tape delay as first written, on JUCE delay lines, kept to check the fast one against.

#include <atomic>

#include <juce_dsp/juce_dsp.h>

#include "dsp/LinearSmoother.h"

// The stereo tape delay: two ten-second lines read with third-order Lagrange interpolation.
// Every change of the delay time is ramped linearly over 80 ms, so turning Time or a tempo
// change bends the pitch of the echoes instead of clicking.
class ReferenceTapeDelay
{
public:
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

    ReferenceTapeDelay() = default;

    // Allocates both lines; call while processing is stopped.
    void prepare (double newSampleRate);

    // Recomputes the target delay from time, sync, tempo and latency and ramps towards it.
    // Audio thread, or while processing is stopped.
    void updateDelayTime() noexcept;

    // Audio thread, once per block.
    void setTime (float v) noexcept;
    void setBpm (double b) noexcept;

    // Safe from any thread: the flag is taken up by the audio thread at its next sample
    // (or block), which then ramps to the new delay.
    void setSynced (bool s) noexcept;

    // While processing is stopped or suspended.
    void setLatencyOffset (int n) noexcept;
    void reset() noexcept;

    // Per sample: left first (advances the ramp), then right at the same delay.
    void processLeft (float input, float& output) noexcept
    {
        if (syncChanged.load (std::memory_order_relaxed))
            updateDelayTime();

        output = delayLineL.popSample (0, delaySmoother.next());
        delayLineL.pushSample (0, input);
    }

    void processRight (float input, float& output) noexcept
    {
        output = delayLineR.popSample (0, delaySmoother.current);
        delayLineR.pushSample (0, input);
    }

    // The same in two halves, for inputs made from this sample's outputs: both sides read (left
    // first, advancing the ramp), then both written.
    void read (float& outputL, float& outputR) noexcept
    {
        if (syncChanged.load (std::memory_order_relaxed))
            updateDelayTime();

        outputL = delayLineL.popSample (0, delaySmoother.next());
        outputR = delayLineR.popSample (0, delaySmoother.current);
    }

    void write (float inputL, float inputR) noexcept
    {
        delayLineL.pushSample (0, inputL);
        delayLineR.pushSample (0, inputR);
    }

    int getBufferLength() const noexcept { return bufferLength; }
    float getCurrentDelay() const noexcept { return delaySmoother.current; }
    float getTargetDelay() const noexcept { return delaySmoother.target; }
    double getBpm() const noexcept { return bpm; }

private:
    double sampleRate = 44100.0;
    int bufferLength = 0;
    Line delayLineL;
    Line delayLineR;
    LinearSmoother delaySmoother;
    float time = 0.5f;
    std::atomic<bool> synced { false };
    std::atomic<bool> syncChanged { false };
    double bpm = 120.0;
    int latencyOffset = 0;
};
