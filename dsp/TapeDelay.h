#pragma once

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "dsp/LinearSmoother.h"

// The stereo tape delay: two ten-second lines read with third-order Lagrange interpolation.
// Every change of the delay time is ramped linearly over 80 ms, so turning Time or a tempo
// change bends the pitch of the echoes instead of clicking.
class TapeDelay
{
public:
    // One line with juce::dsp::DelayLine's third-order Lagrange reading (the same arithmetic,
    // so the same samples), inline because it runs twice per sample.
    struct Line
    {
        void prepare (int maximumDelay);
        void reset() noexcept;

        // Where a read of `delay` samples starts and its four Lagrange weights; both lines share
        // them when they read at the same delay.
        struct Tap
        {
            int whole;
            float fraction, c1, c2, c3, c4;
        };

        Tap tapAt (float delay) const noexcept
        {
            const float limited = juce::jlimit (0.0f, (float) (size - 1), delay);
            // Not negative, so truncation is the floor.
            int whole = (int) limited;
            float fraction = limited - (float) whole;

            // The interpolator reaches one sample either side, so it reads from one sample earlier.
            if (whole >= 1)
            {
                fraction++;
                whole--;
            }

            const float d1 = fraction - 1.f;
            const float d2 = fraction - 2.f;
            const float d3 = fraction - 3.f;

            return { whole, fraction, -d1 * d2 * d3 / 6.f, d2 * d3 * 0.5f, -d1 * d3 * 0.5f, d1 * d2 / 6.f };
        }

        // Reads at the tap; the read never reaches the place the next write goes.
        __attribute__ ((always_inline)) float read (const Tap& tap) const noexcept
        {
            int index1 = position + tap.whole;
            int index2 = index1 + 1;
            int index3 = index2 + 1;
            int index4 = index3 + 1;

            if (index4 >= size)
            {
                // Past the end by less than a whole line nearly always: one subtraction wraps.
                if (index4 < 2 * size)
                {
                    index1 = index1 >= size ? index1 - size : index1;
                    index2 = index2 >= size ? index2 - size : index2;
                    index3 = index3 >= size ? index3 - size : index3;
                    index4 -= size;
                }
                else
                {
                    index1 %= size;
                    index2 %= size;
                    index3 %= size;
                    index4 %= size;
                }
            }

            const float* data = samples.data();
            const float value1 = data[index1], value2 = data[index2], value3 = data[index3], value4 = data[index4];
            return value1 * tap.c1 + tap.fraction * (value2 * tap.c2 + value3 * tap.c3 + value4 * tap.c4);
        }

        // Writes the input and moves on one sample.
        __attribute__ ((always_inline)) void write (float input) noexcept
        {
            samples[(size_t) position] = input;
            position = position == 0 ? size - 1 : position - 1;
        }

        // Reads at the tap, then writes the input.
        float readThenWrite (const Tap& tap, float input) noexcept
        {
            const float output = read (tap);
            write (input);
            return output;
        }

        // Reads `delay` samples back, then writes the input.
        float readThenWrite (float delay, float input) noexcept { return readThenWrite (tapAt (delay), input); }

        std::vector<float> samples = std::vector<float> (4, 0.0f);
        int size = 4;
        int position = 0;
    };

    TapeDelay() = default;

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

        output = delayLineL.readThenWrite (delaySmoother.next(), input);
    }

    void processRight (float input, float& output) noexcept
    {
        output = delayLineR.readThenWrite (delaySmoother.current, input);
    }

    // Both sides for one sample: the same as processLeft, then processRight.
    __attribute__ ((always_inline)) void processStereo (float inputL, float inputR, float& outputL, float& outputR) noexcept
    {
        if (syncChanged.load (std::memory_order_relaxed))
            updateDelayTime();

        const float delayL = delaySmoother.next();
        const float delayR = delaySmoother.current;

        // The delay rests far more often than it ramps: its tap is worked out once per value.
        if (! (delayL == tapDelay))
        {
            tap = delayLineL.tapAt (delayL);
            tapDelay = delayL;
        }

        outputL = delayLineL.readThenWrite (tap, inputL);
        // Lines of one length share the tap at the same delay.
        outputR = delayR == delayL && delayLineR.size == delayLineL.size ? delayLineR.readThenWrite (tap, inputR) : delayLineR.readThenWrite (delayR, inputR);
    }

    // The same in two halves, for inputs made from this sample's outputs: both sides are read
    // (advancing the ramp), then both written. The delay is at least two samples, so a read
    // never sees the write that follows it.
    __attribute__ ((always_inline)) void readStereo (float& outputL, float& outputR) noexcept
    {
        if (syncChanged.load (std::memory_order_relaxed))
            updateDelayTime();
        const float delayL = delaySmoother.next();
        const float delayR = delaySmoother.current;
        if (! (delayL == tapDelay))
        {
            tap = delayLineL.tapAt (delayL);
            tapDelay = delayL;
        }
        outputL = delayLineL.read (tap);
        outputR = delayLineR.read (delayR == delayL && delayLineR.size == delayLineL.size ? tap : delayLineR.tapAt (delayR));
    }

    __attribute__ ((always_inline)) void writeStereo (float inputL, float inputR) noexcept
    {
        delayLineL.write (inputL);
        delayLineR.write (inputR);
    }
    // The delay in seconds that a Time value, the sync switch and a tempo give, before the
    // latency offset and the lines' ten-second limit.
    static double delaySeconds (float time, bool synced, double bpm) noexcept;

    // How long echoes ring after the input stops: until the loop has fallen 60 dB, each pass
    // of the loop taking `seconds` (at most ten) and scaling by `feedback` (0 to 1). Infinite
    // at feedback 1, where the saturators hold the loop instead of letting it decay.
    static double echoDecaySeconds (double seconds, float feedback) noexcept;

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
    Line::Tap tap {};
    float tapDelay = std::numeric_limits<float>::quiet_NaN(); // the delay `tap` was worked out for
    float time = 0.5f;
    std::atomic<bool> synced { false };
    std::atomic<bool> syncChanged { false };
    double bpm = 120.0;
    int latencyOffset = 0;
};
