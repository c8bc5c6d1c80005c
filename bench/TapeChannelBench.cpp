#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/qvsp_tape_hysteresis.h"

namespace
{
constexpr int benchBlock = 512;
} // namespace

// One tape channel per host sample, set up as block processing drives it: drive 0.3, wow and
// flutter 0.25, splices every half second, and the tone tilt moving every sample.
static void tapeChannelPerSample (benchmark::State& state)
{
    const int factor = static_cast<int> (state.range (0));
    const double rate = static_cast<double> (state.range (1));

    juce::ScopedNoDenormals noDenormals;
    qvsp_tape_hysteresis channel;
    channel.prepare (rate, benchBlock);
    channel.setOversamplingFactor (factor);

    const float drive = 0.3f;
    channel.drive = drive;
    channel.saturationMix = drive;
    channel.setDrive (drive);
    channel.modulator.wowDepth = 0.25f * 0.2f;
    channel.modulator.flutterDepth = 0.25f * 0.2f;
    channel.modulator.spliceRate = 2.0f;
    channel.modulator.spliceDepth = 1.0f;

    std::vector<float> input (benchBlock);
    for (int i = 0; i < benchBlock; ++i)
        input[(size_t) i] = 0.5f * std::sin (2.0f * 3.14159265f * 440.0f * (float) i / (float) rate);

    float out = 0.0f;
    int sample = 0;

    for (auto _ : state)
    {
        for (int i = 0; i < benchBlock; ++i)
        {
            // A slow sweep of the tone across its whole travel.
            const float tone = std::sin (static_cast<float> (sample++) * 1.0e-4f);
            channel.tone.setTilt ((tone + 1.0f) * 0.5f);
            out += channel.processSample (input[(size_t) i]);
        }
        benchmark::DoNotOptimize (out);
    }
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (tapeChannelPerSample)
    ->ArgNames ({ "factor", "rate" })
    ->ArgsProduct ({ { 1, 2, 4 }, { 44100, 48000, 96000 } });
