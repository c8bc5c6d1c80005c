// Clearing what is no longer finite, once per block, so one bad value cannot stay in a loop.
#include "plugin/VellomarAudioProcessor.h"

#include "dsp/SimdPath.h"

#include <cmath>

namespace
{
// x * 0 is 0 for every finite x and NaN for infinities and NaNs, so a sum of such products tells
// whether all were finite without a branch per value (four at a time in lanes).
bool allFinite (const float* x, int n) noexcept
{
    FloatLanes sums = FloatLanes::zero();
    int i = 0;
    for (; i + 4 <= n; i += 4)
        sums += FloatLanes::loadUnaligned (x + i) * FloatLanes::zero();
    float rest = 0.0f;
    for (; i < n; ++i)
        rest += x[i] * 0.0f;
    alignas (16) float lanes[4];
    sums.store (lanes);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]) + rest == 0.0f;
}

bool allFinite (std::initializer_list<float> values) noexcept
{
    return allFinite (values.begin(), (int) values.size());
}

bool hasFiniteState (const BiquadLanes& f) noexcept
{
    alignas (16) float history[16];
    f.x1.store (history);
    f.x2.store (history + 4);
    f.y1.store (history + 8);
    f.y2.store (history + 12);
    return allFinite (history, 16);
}
} // namespace

void VellomarAudioProcessor::clearNonFiniteState (juce::AudioBuffer<float>& buffer, int n, int chans) noexcept
{
    // The delay's loop: the carried feedback and its filters. The lines themselves are too long
    // to scan every block; what they hold reaches the feedback and the output, checked here.
    bool loopIsFinite = allFinite ({ feedbackL, feedbackR }) && hasFiniteState (loopFilters);

    const auto tapes = tapeChannels();
    for (size_t i = 0; i < tapes.size(); ++i)
    {
        auto& tape = *tapes[i];
        if (allFinite ({ tape.magnetisation(), tape.previousField() }) && tape.filtersAreFinite())
            continue;

        tape.resetState();
        tape.clearFilterHistories();
        tapeQuad.resetLanes (1 << i);

        // A feedback tape is part of the loop.
        loopIsFinite = loopIsFinite && i < 2;
    }

    if (! allFinite ({ gateEnvelope, gateGain }) || (chans > 0 && ! allFinite (noiseBuffer.getReadPointer (0), n)))
    {
        noise.clearFilters();
        gateEnvelope = 0.0f;
        gateGain = 1.0f;
    }

    bool outputIsFinite = true;
    for (int ch = 0; ch < chans; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        if (allFinite (out, n))
            continue;

        outputIsFinite = false;
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (out[i]))
                out[i] = 0.0f;
    }

    // A bad output sample may have come out of any line: the delay's, the dry path's or a
    // tape's transport, none of which is scanned; all of them start again from silence.
    if (! outputIsFinite)
    {
        for (auto* tape : { &mainTapeL, &mainTapeR })
            tape->resetState();
        tapeQuad.resetLanes (0b0011);
    }

    if (! loopIsFinite || ! outputIsFinite)
    {
        loopFilters.x1 = loopFilters.x2 = loopFilters.y1 = loopFilters.y2 = FloatLanes::zero();
        resetDsp();
    }
}
