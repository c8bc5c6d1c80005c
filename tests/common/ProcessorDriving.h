#pragma once

// Drives the processor as a host would in the processor tests: settings by id in their own
// units, a stereo signal run through it in blocks.

#include "plugin/VellomarAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ProcessorDriving
{
struct Setting
{
    const char* id;
    float value; // unnormalised
};

inline void setRaw (VellomarAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.getParameterState().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The free delay time's normalised value for a time in seconds (0.02 to 10 s, skew 0.3).
inline float timeFor (double seconds)
{
    return (float) std::pow ((seconds - 0.02) / 9.98, 0.3);
}

struct Stereo
{
    explicit Stereo (size_t n) : l (n, 0.0f), r (n, 0.0f) {}
    size_t size() const { return l.size(); }
    std::vector<float> l, r;
};

// Samples [from, to) through the processor in place, in host blocks of blockSize.
inline void process (VellomarAudioProcessor& p, Stereo& s, size_t from, size_t to, int blockSize)
{
    juce::MidiBuffer midi;
    for (size_t pos = from; pos < to;)
    {
        const int n = (int) std::min<size_t> ((size_t) blockSize, to - pos);
        float* channels[] = { s.l.data() + pos, s.r.data() + pos };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        p.processBlock (buffer, midi);
        pos += (size_t) n;
    }
}
} // namespace ProcessorDriving
