/*
 * Benchmarks the tape model in two ways. The first feeds one qvsp_tape_hysteresis channel one
 * sample at a time while its tone tilt changes every sample. The second drives four channels
 * together through TapeChannelQuad, either one frame per call or a whole block per call. Both set
 * the same drive and modulation on every channel, replay a fixed 512-sample input on each
 * iteration, and count items as host samples. For the lanes, beginBlock has to run before each
 * block is processed.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/TapeChannelQuad.h"
#include "dsp/qvsp_tape_hysteresis.h"

namespace
{
constexpr int benchBlock = 512;
} // namespace

// One tape channel per host sample, set up as block processing drives it: drive 0.3, wow and
// flutter 0.25, splices every half second, and the tone tilt moving every sample.
static void tapeChannelPerSample (benchmark::State& state)
{
    // The arguments come from the ArgsProduct below: the factor is 1, 2 or 4 and the rate is
    // 44100, 48000 or 96000, which gives nine runs.
    const int factor = static_cast<int> (state.range (0));
    const double rate = static_cast<double> (state.range (1));

    // Denormals are flushed for the whole run, so decaying filter state cannot slow some
    // iterations.
    juce::ScopedNoDenormals noDenormals;
    qvsp_tape_hysteresis channel;
    channel.prepare (rate, benchBlock);
    channel.setOversamplingFactor (factor);

    const float drive = 0.3f;
    channel.drive = drive;
    channel.saturationMix = drive;
    channel.setDrive (drive);
    // The 0.25 wow-and-flutter amount is scaled by 0.2, so each depth is 0.05.
    channel.modulator.wowDepth = 0.25f * 0.2f;
    channel.modulator.flutterDepth = 0.25f * 0.2f;
    channel.modulator.spliceRate = 2.0f;
    channel.modulator.spliceDepth = 1.0f;

    std::vector<float> input (benchBlock);
    for (int i = 0; i < benchBlock; ++i)
        input[(size_t) i] = 0.5f * std::sin (2.0f * 3.14159265f * 440.0f * (float) i / (float) rate);

    // Every output is added into one value that goes to DoNotOptimize, so the processSample calls
    // cannot be dropped.
    float out = 0.0f;
    // The counter keeps running across iterations, so the tilt sweep carries on from one block to
    // the next instead of restarting. At 1e-4 radians per sample, one full sweep takes about 62832
    // samples.
    int sample = 0;

    for (auto _ : state)
    {
        for (int i = 0; i < benchBlock; ++i)
        {
            // A slow sweep of the tone across its whole travel.
            const float tone = std::sin (static_cast<float> (sample++) * 1.0e-4f);
            // This maps the sine's -1 to 1 onto the tilt's 0 to 1.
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

namespace
{
// Four tapes in lanes, set up as block processing drives them, with music-like input.
struct TapeLanesBench
{
    // owned keeps the four channels alive, and tapes holds plain pointers to them in the form the
    // quad's calls take.
    std::array<std::unique_ptr<qvsp_tape_hysteresis>, 4> owned;
    std::array<qvsp_tape_hysteresis*, 4> tapes {};
    TapeChannelQuad quad;
    std::vector<float> input, output;

    TapeLanesBench (int factor, double rate)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            owned[i] = std::make_unique<qvsp_tape_hysteresis>();
            auto& tape = *owned[i];
            // Here the factor is written to the field before prepare, whereas the single-channel
            // benchmark calls setOversamplingFactor after prepare.
            tape.oversamplingFactor = factor;
            tape.prepare (rate, benchBlock);
            tape.drive = tape.saturationMix = 0.3f;
            tape.setDrive (0.3f);
            tape.modulator.wowDepth = 0.25f * 0.2f;
            tape.modulator.flutterDepth = 0.25f * 0.2f;
            tape.modulator.spliceRate = 2.0f;
            tape.modulator.spliceDepth = 1.0f;
            tapes[i] = &tape;
        }
        // The quad is prepared with the same factor that every tape has.
        quad.prepare (factor);

        input.resize (4 * benchBlock);
        output.resize (4 * benchBlock);
        for (int n = 0; n < benchBlock; ++n)
        {
            const float t = (float) n / (float) rate;
            const float music = 0.3f * std::sin (2.0f * 3.14159265f * 220.0f * t) + 0.15f * std::sin (2.0f * 3.14159265f * 1375.0f * t);
            for (int lane = 0; lane < 4; ++lane)
                input[(size_t) (4 * n + lane)] = (lane % 2 == 0 ? 1.0f : 0.8f) * music * (lane < 2 ? 1.0f : 0.5f);
        }
    }
};
} // namespace

// The tape lanes one host sample per call, and the same in runs of a block.
static void tapeLanes (benchmark::State& state)
{
    // With run set to 0, process is called once per four-lane frame; with run set to 1, processRun
    // takes all 512 frames in a single call.
    const bool inRuns = state.range (0) != 0;
    juce::ScopedNoDenormals noDenormals;
    TapeLanesBench bench ((int) state.range (1), 48000.0);

    for (auto _ : state)
    {
        // beginBlock runs before every block in both modes.
        bench.quad.beginBlock (bench.tapes);
        if (inRuns)
            bench.quad.processRun (bench.tapes, bench.input.data(), bench.output.data(), benchBlock);
        else
            for (int n = 0; n < benchBlock; ++n)
                bench.quad.process (bench.tapes, &bench.input[(size_t) (4 * n)], &bench.output[(size_t) (4 * n)], 4);
        benchmark::DoNotOptimize (bench.output.data());
    }
    // Items count frames rather than lane samples, so one item stands for four lane samples.
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (tapeLanes)->ArgNames ({ "run", "factor" })->ArgsProduct ({ { 0, 1 }, { 1, 2, 4 } });
