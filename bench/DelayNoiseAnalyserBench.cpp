#include <benchmark/benchmark.h>

#include <cmath>

#include "dsp/NoisePair.h"
#include "dsp/SpectrumAnalyser.h"
#include "dsp/TapeDelay.h"

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
} // namespace

// Both sides of the delay per sample, with the delay time moving every block.
static void tapeDelayPerSample (benchmark::State& state)
{
    TapeDelay delay;
    delay.prepare (benchRate);
    delay.setSynced (state.range (0) != 0);
    float outL = 0.0f, outR = 0.0f, in = 0.25f;
    int block = 0;

    for (auto _ : state)
    {
        delay.setBpm (120.0 + (block & 1) * 10.0);
        delay.setTime ((block % 100) * 0.01f);
        ++block;

        for (int i = 0; i < benchBlock; ++i)
        {
            delay.processLeft (in + outL * 0.5f, outL);
            delay.processRight (in + outR * 0.5f, outR);
        }
        benchmark::DoNotOptimize (outL);
        benchmark::DoNotOptimize (outR);
    }
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (tapeDelayPerSample)->Arg (0)->Arg (1);

// The noise pair for one type, both generators running as they always do.
static void noisePairPerSample (benchmark::State& state)
{
    NoisePair noise;
    noise.prepare (benchRate, 0x1234567);
    noise.setAmount (0.8f);
    noise.setType (static_cast<int> (state.range (0)));
    float sum = 0.0f;

    for (auto _ : state)
    {
        for (int i = 0; i < benchBlock; ++i)
            sum += noise.processSample (0.5f);
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (noisePairPerSample)->DenseRange (0, 8);

// The analyser fed one sample at a time; a transform every 2048 samples.
static void analyserPerSample (benchmark::State& state)
{
    SpectrumAnalyser analyser;
    analyser.prepare (benchRate);
    float phase = 0.0f;

    for (auto _ : state)
    {
        for (int i = 0; i < benchBlock; ++i)
        {
            analyser.addSample (std::sin (phase));
            phase += 0.13f;
            if (phase > 6.2831853f)
                phase -= 6.2831853f;
        }
    }
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (analyserPerSample);
