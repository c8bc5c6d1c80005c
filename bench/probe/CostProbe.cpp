// Runs one instance over a few seconds of music-like stereo input and prints CPU time per
// audio time. Under callgrind (scripts/callgrind-cost.sh) only runBlocks is counted, which
// gives instructions per stereo sample, a figure that does not depend on machine load.
// Options: --rate, --factor, --block, --seconds, --plain-sse2 1, --settings defaults|startup (the
// parameter defaults, or the start-up preset the instance starts with); --drive (percent) and --treble
// (the amplitude of a 12 kHz tone on top, whose field steps make the tape model take sub-steps)
// measure loud, bright material; --noise-type (0 to 8, the noise-type choice's index) sets the noise
// type over the chosen settings.
#include "dsp/SimdPath.h"
#include "plugin/VellomarAudioProcessor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
struct Options
{
    double rate = 48000.0;
    int factor = 1;
    int block = 512;
    double seconds = 4.0;
    bool plainSse2 = false;
    float drive = -1.0f; // the default
    float treble = 0.0f;
    bool startUpPreset = false;
    int noiseType = -1; // the settings' own
};

Options parse (int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--rate") == 0) o.rate = std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--factor") == 0) o.factor = std::atoi (argv[i + 1]);
        else if (std::strcmp (argv[i], "--block") == 0) o.block = std::atoi (argv[i + 1]);
        else if (std::strcmp (argv[i], "--seconds") == 0) o.seconds = std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--plain-sse2") == 0) o.plainSse2 = std::atoi (argv[i + 1]) != 0;
        else if (std::strcmp (argv[i], "--drive") == 0) o.drive = (float) std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--treble") == 0) o.treble = (float) std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--noise-type") == 0) o.noiseType = std::atoi (argv[i + 1]);
        else if (std::strcmp (argv[i], "--settings") == 0) o.startUpPreset = std::strcmp (argv[i + 1], "startup") == 0;
    }
    return o;
}

__attribute__ ((noinline)) void runBlocks (VellomarAudioProcessor& processor, juce::AudioBuffer<float>& input,
                                           juce::AudioBuffer<float>& work, int block)
{
    juce::MidiBuffer midi;
    for (int start = 0; start + block <= input.getNumSamples(); start += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            work.copyFrom (ch, 0, input, ch, start, block);
        processor.processBlock (work, midi);
    }
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);

    // Presets and settings go to a scratch folder, never the user's own.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("vellomar-cost-" + juce::Uuid().toString());
    setenv ("XDG_DATA_HOME", scratch.getFullPathName().toRawUTF8(), 1);

    int blocksRun = 0;
    double cpuSeconds = 0.0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        VellomarAudioProcessor processor;
        // "--plain-sse2 1" measures the kernels' plain build where the AVX build would run.
        processor.allowAvx (! options.plainSse2);

        // The parameter defaults, unless the start-up preset is what is measured.
        if (! options.startUpPreset)
            for (auto* parameter : processor.getParameters())
                parameter->setValueNotifyingHost (parameter->getDefaultValue());
        if (options.drive >= 0.0f)
            if (auto* drive = processor.getParameterState().getParameter ("Drive"))
                drive->setValueNotifyingHost (drive->convertTo0to1 (options.drive));
        if (options.noiseType >= 0)
            if (auto* noiseType = processor.getParameterState().getParameter ("NoiseType"))
                noiseType->setValueNotifyingHost (noiseType->convertTo0to1 ((float) options.noiseType));

        processor.setRandomSeeds (7u); // the same draws every run, so counts repeat
        processor.prepareToPlay (options.rate, options.block);
        processor.setOversamplingFactor (options.factor);

        const int total = (int) (options.rate * options.seconds) / options.block * options.block;
        juce::AudioBuffer<float> input (2, total), work (2, options.block);
        juce::Random random (1234);
        for (int i = 0; i < total; ++i)
        {
            const double t = i / options.rate;
            const float music = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                         + 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * 1375.0 * t)
                                         + options.treble * std::sin (2.0 * juce::MathConstants<double>::pi * 12000.0 * t));
            input.setSample (0, i, music + 0.05f * (random.nextFloat() - 0.5f));
            input.setSample (1, i, 0.8f * music + 0.05f * (random.nextFloat() - 0.5f));
        }

        const auto start = std::chrono::steady_clock::now();
        runBlocks (processor, input, work, options.block);
        cpuSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        blocksRun = total / options.block;
    }
    scratch.deleteRecursively();

    const double audioSeconds = blocksRun * options.block / options.rate;
    std::printf ("rate %.0f factor %d block %d: %d stereo samples, cpu/audio %.5f\n", options.rate, options.factor,
                 options.block, blocksRun * options.block, cpuSeconds / audioSeconds);
    return 0;
}
