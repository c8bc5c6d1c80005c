#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <juce_dsp/juce_dsp.h>

#include "dsp/RealFft.h"

namespace
{
constexpr int benchOrder = 11;
constexpr int benchSize = 1 << benchOrder;

using Frame = std::array<float, 2 * benchSize>;

Frame makeFrame()
{
    Frame frame {};
    for (int i = 0; i < benchSize; ++i)
        frame[static_cast<size_t> (i)] = std::sin (static_cast<float> (i) * 0.37f) * 0.5f;
    return frame;
}

template <typename Transform>
void runTransforms (benchmark::State& state, const Transform& fft)
{
    // The frame is copied in before every transform (as the analyser windows into its buffer);
    // the copy is a small, equal share of both cases.
    const Frame frame = makeFrame();
    Frame data {};

    for (auto _ : state)
    {
        std::copy (frame.begin(), frame.begin() + benchSize, data.begin());
        fft.performRealOnlyForwardTransform (data.data(), false);
        benchmark::DoNotOptimize (data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * benchSize);
}
} // namespace

// One 2048-point real transform, all bins, as the spectrum analyser runs it.
static void realFftOrder11 (benchmark::State& state)
{
    const RealFft fft (benchOrder);
    runTransforms (state, fft);
}
BENCHMARK (realFftOrder11);

// The same transform through JUCE's engine, for comparison.
static void juceFftOrder11 (benchmark::State& state)
{
    const juce::dsp::FFT fft (benchOrder);
    runTransforms (state, fft);
}
BENCHMARK (juceFftOrder11);
