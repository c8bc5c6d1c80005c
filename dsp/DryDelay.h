#pragma once

#include "dsp/simd/Lanes.h"

#include <algorithm>
#include <vector>

// A whole-sample delay of a stereo signal (the dry path, the tape's latency long): left and
// right in lines of their own, written forwards, so a run of samples is written and read as
// contiguous stretches. Each sample is written, then read: a delay of 0 gives the input back.
// The first `runGuard` samples repeat past the end, so a read of up to that many never wraps.
class DryDelay
{
public:
    static constexpr int runGuard = 32;

    DryDelay() { prepare(); }

    // Holds at least `longestDelay` samples (and never fewer than 8192); allocates.
    void prepare (int longestDelay = 8192)
    {
        length = std::max (8192, longestDelay) + 1 + runGuard;
        for (auto* line : { &left, &right })
            line->assign ((size_t) (length + runGuard), 0.0f);
        position = 0;
    }

    void reset() noexcept
    {
        for (auto* line : { &left, &right })
            std::fill (line->begin(), line->end(), 0.0f);
        position = 0;
    }

    // Runs of up to runGuard samples write all their samples before reading any, so the
    // line keeps that many samples more than the longest delay.
    int longestDelay() const noexcept { return length - 1 - runGuard; }
    void setDelay (int newDelay) noexcept { delay = std::clamp (newDelay, 0, longestDelay()); }

    // One sample.
    __attribute__ ((always_inline)) void process (float inputL, float inputR, float& outputL, float& outputR) noexcept
    {
        left[(size_t) position] = inputL;
        right[(size_t) position] = inputR;
        if (position < runGuard)
        {
            left[(size_t) (position + length)] = inputL;
            right[(size_t) (position + length)] = inputR;
        }
        const int read = readPosition();
        outputL = left[(size_t) read];
        outputR = right[(size_t) read];
        position = position + 1 == length ? 0 : position + 1;
    }

    // A run of `count` samples (at most runGuard): writes them, and gives where their delayed
    // samples start, contiguous for the run.
    void writeRun (const float* inputL, const float* inputR, int count, const float*& outputL, const float*& outputR) noexcept
    {
        const int first = std::min (count, length - position);
        copy (inputL, left.data() + position, first);
        copy (inputR, right.data() + position, first);
        copy (inputL + first, left.data(), count - first);
        copy (inputR + first, right.data(), count - first);
        if (position < runGuard || first < count)
        {
            copy (left.data(), left.data() + length, runGuard);
            copy (right.data(), right.data() + length, runGuard);
        }

        const int read = readPosition();
        outputL = left.data() + read;
        outputR = right.data() + read;
        position = first < count ? count - first : (position + count == length ? 0 : position + count);
    }

private:
    // Four at a time: a run is short, and a library copy's set-up would cost more than the copy.
    static void copy (const float* from, float* to, int count) noexcept
    {
        int i = 0;
        for (; i + 4 <= count; i += 4)
            FloatLanes::loadUnaligned (from + i).storeUnaligned (to + i);
        for (; i < count; ++i)
            to[i] = from[i];
    }

    int readPosition() const noexcept { return position >= delay ? position - delay : position - delay + length; }

    std::vector<float> left, right;
    int length = 0;
    int position = 0;
    int delay = 0;
};
