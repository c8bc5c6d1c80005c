#pragma once

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "dsp/LinearSmoother.h"
#include "dsp/simd/Lanes.h"

#include <algorithm>

// One delay line with juce::dsp::DelayLine's third-order Lagrange reading (the same arithmetic,
// so the same samples), written once over the frame it holds: a float for one channel, or
// FloatLanes for several channels side by side, each lane giving exactly what a float line would.
// Three frames past the end repeat the first three, so a read of four never wraps in between.
template <typename Frame>
struct DelayLine
{
    // Where a read of `delay` samples starts and its four Lagrange weights; every lane of a
    // frame reads at the same delay.
    struct Tap
    {
        int whole;
        float fraction, c1, c2, c3, c4;
    };

    static constexpr int guard = 3;

    void prepare (int maximumDelay)
    {
        size = std::max (4, maximumDelay + 1);
        samples.assign ((size_t) (size + guard), Lane::constant<Frame> (0.0f));
        position = 0;
    }

    void reset() noexcept
    {
        std::fill (samples.begin(), samples.end(), Lane::constant<Frame> (0.0f));
        position = 0;
    }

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

    // The tap's weights, ready to multiply frames with.
    struct Weights
    {
        Frame c1, c2, c3, c4, fraction;
    };

    static __attribute__ ((always_inline)) Weights weightsOf (const Tap& tap) noexcept
    {
        using Lane::constant;
        return { constant<Frame> (tap.c1), constant<Frame> (tap.c2), constant<Frame> (tap.c3), constant<Frame> (tap.c4),
                 constant<Frame> (tap.fraction) };
    }

    // Reads at the tap; the read never reaches the place the next write goes. The tap is at
    // most size - 2 back, so one subtraction wraps.
    __attribute__ ((always_inline)) Frame read (const Tap& tap) const noexcept
    {
        const int index = position + tap.whole;
        return readFrom (samples.data() + (index >= size ? index - size : index), weightsOf (tap));
    }

    // Reads a run of `count` samples at one tap, each as `read` would after the writes of the
    // samples before it in the run (the run's reads may all come first when the tap is longer
    // than the run: none of them reaches a place the run writes).
    __attribute__ ((always_inline)) void readRun (const Tap& tap, Frame* output, int count) const noexcept
    {
        const Weights weights = weightsOf (tap);
        const Frame* const data = samples.data();
        int index = position + tap.whole;
        index = index >= size ? index - size : index;

        // Each read starts one frame nearer the line's start than the one before; the mirrored
        // frames past the end make the step from the first frame to the last a plain jump.
        int i = 0;
        while (i < count)
        {
            const int stretch = std::min (count - i, index + 1);
            const Frame* from = data + index;
            for (int k = 0; k < stretch; ++k)
                output[i + k] = readFrom (from - k, weights);
            i += stretch;
            index = size - 1;
        }
    }

    // Reads at the tap as `read` would after `ahead` more writes (fewer than size).
    __attribute__ ((always_inline)) Frame readAhead (const Tap& tap, int ahead) const noexcept
    {
        int index = position - ahead + tap.whole;
        index = index < 0 ? index + size : index;
        return readFrom (samples.data() + (index >= size ? index - size : index), weightsOf (tap));
    }

    // Writes the input and moves on one sample.
    __attribute__ ((always_inline)) void write (Frame input) noexcept
    {
        samples[(size_t) position] = input;
        if (position < guard)
            samples[(size_t) (size + position)] = input;
        position = position == 0 ? size - 1 : position - 1;
    }

    // Writes `count` samples, one after the other: stretches towards the line's start, and the
    // first frames mirrored past the end where a stretch wrote them.
    __attribute__ ((always_inline)) void writeRun (const Frame* input, int count) noexcept
    {
        Frame* const data = samples.data();
        int i = 0;
        while (i < count)
        {
            const int stretch = std::min (count - i, position + 1);
            Frame* to = data + position;
            for (int k = 0; k < stretch; ++k)
                to[-k] = input[i + k];
            if (position + 1 - stretch < guard)
                for (int k = 0; k < guard; ++k)
                    data[size + k] = data[k];
            i += stretch;
            position -= stretch;
            position = position < 0 ? size - 1 : position;
        }
    }

    // Changes one frame in place, where the next write goes (for writing channels one by one).
    Frame& atWrite() noexcept { return samples[(size_t) position]; }
    void mirrorWrite() noexcept
    {
        if (position < guard)
            samples[(size_t) (size + position)] = samples[(size_t) position];
    }
    void advance() noexcept { position = position == 0 ? size - 1 : position - 1; }

    // The Lagrange read of the four frames from `data` on (the mirrored frames past the end
    // stand for the wrap).
    static __attribute__ ((always_inline)) Frame readFrom (const Frame* data, const Weights& w) noexcept
    {
        return data[0] * w.c1 + w.fraction * (data[1] * w.c2 + data[2] * w.c3 + data[3] * w.c4);
    }

    std::vector<Frame> samples = std::vector<Frame> (4 + guard, Lane::constant<Frame> (0.0f));
    int size = 4;
    int position = 0;
};

// The stereo tape delay: ten seconds of left and right side by side in one line of frames, read
// with third-order Lagrange interpolation. Every change of the delay time is ramped linearly over
// 80 ms, so turning Time or a tempo change bends the pitch of the echoes instead of clicking.
class TapeDelay
{
public:
    // Left in lane 0, right in lane 1; lanes 2 and 3 are carried along unread.
    using Line = DelayLine<FloatLanes>;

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

    // Per sample: left first (advances the ramp), then right at the same delay. A left
    // without its right (a mono use) moves on at the next left.
    void processLeft (float input, float& output) noexcept
    {
        finishPendingLeft();
        output = readFrame().lane (0);
        writeLane (0, input);
        leftPending = true;
    }

    void processRight (float input, float& output) noexcept
    {
        output = line.read (rampedTap (delaySmoother.current)).lane (1);
        writeLane (1, input);
        line.advance();
        leftPending = false;
    }

    // Both sides for one sample: the same as processLeft, then processRight.
    __attribute__ ((always_inline)) void processStereo (float inputL, float inputR, float& outputL, float& outputR) noexcept
    {
        readStereo (outputL, outputR);
        writeStereo (inputL, inputR);
    }

    // The same in two halves, for inputs made from this sample's outputs: both sides are read
    // (advancing the ramp), then both written. The delay is at least two samples, so a read
    // never sees the write that follows it.
    __attribute__ ((always_inline)) FloatLanes readFrame() noexcept
    {
        finishPendingLeft();
        if (syncChanged.load (std::memory_order_relaxed))
            updateDelayTime();
        return line.read (rampedTap (delaySmoother.next()));
    }

    __attribute__ ((always_inline)) void readStereo (float& outputL, float& outputR) noexcept
    {
        alignas (16) float frame[4];
        readFrame().store (frame);
        outputL = frame[0];
        outputR = frame[1];
    }

    __attribute__ ((always_inline)) void writeFrame (FloatLanes frame) noexcept { line.write (frame); }

    // Runs of samples whose reads all come before their writes: the longest run, up to
    // `wanted`, in which no sample's read reaches what an earlier sample of the run writes
    // (at least 1). A sync change is taken up first. The ramp only moves between its present
    // value and its target, so the shorter of the two bounds every tap of the run, one sample
    // kept back for the ramp's rounding.
    int runLength (int wanted) noexcept
    {
        finishPendingLeft();
        if (syncChanged.load (std::memory_order_relaxed))
            updateDelayTime();

        const float shortest = std::min (delaySmoother.current, delaySmoother.target);
        const float longest = std::max (delaySmoother.current, delaySmoother.target);
        // A tap reads from floor (delay) - 1 samples back on, so a run of floor (delay) - 2 is safe;
        // and a tap at the line's very end would reach round to the newest sample.
        if (! (shortest >= 4.0f) || ! (longest < (float) (line.size - 4)))
            return 1;
        return std::max (1, std::min (wanted, (int) shortest - 2));
    }

    // The run's reads (each advancing the ramp as readFrame does), then its writes.
    __attribute__ ((always_inline)) void readRun (FloatLanes* frames, int count) noexcept
    {
        if (delaySmoother.countdown <= 0)
        {
            line.readRun (rampedTap (delaySmoother.target), frames, count);
            return;
        }
        for (int i = 0; i < count; ++i)
            frames[i] = line.readAhead (rampedTap (delaySmoother.next()), i);
    }

    __attribute__ ((always_inline)) void writeRun (const FloatLanes* frames, int count) noexcept { line.writeRun (frames, count); }
    __attribute__ ((always_inline)) void writeStereo (float inputL, float inputR) noexcept
    {
        line.write (FloatLanes::of (inputL, inputR, 0.0f, 0.0f));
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
    // The tap at the ramp's present delay; the delay rests far more often than it ramps, so its
    // tap is worked out once per value.
    __attribute__ ((always_inline)) const Line::Tap& rampedTap (float delay) noexcept
    {
        if (! (delay == tapDelay))
        {
            tap = line.tapAt (delay);
            tapDelay = delay;
        }
        return tap;
    }

    void finishPendingLeft() noexcept
    {
        if (leftPending)
        {
            line.advance();
            leftPending = false;
        }
    }

    void writeLane (int index, float input) noexcept
    {
        alignas (16) float frame[4];
        line.atWrite().store (frame);
        frame[index] = input;
        line.atWrite() = FloatLanes::load (frame);
        line.mirrorWrite();
    }

    double sampleRate = 44100.0;
    int bufferLength = 0;
    Line line;
    bool leftPending = false;
    LinearSmoother delaySmoother;
    Line::Tap tap {};
    float tapDelay = std::numeric_limits<float>::quiet_NaN(); // the delay `tap` was worked out for
    float time = 0.5f;
    std::atomic<bool> synced { false };
    std::atomic<bool> syncChanged { false };
    double bpm = 120.0;
    int latencyOffset = 0;
};
