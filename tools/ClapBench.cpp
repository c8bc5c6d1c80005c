// The whole plug-in's cost through the CLAP boundary: one instance at the parameter defaults
// (or, with --settings startup, as it starts: with the start-up preset), 512-sample blocks of music-like stereo input, for each host rate and oversampling factor.
// Prints CPU time per audio time; under callgrind (scripts/callgrind-clap.sh) only
// benchProcessBlocks is counted, which gives instructions per stereo sample.
#include "tools/Checks.h"
#include "tools/HostSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct BenchOptions
{
    std::vector<double> rates { 44100.0, 48000.0, 96000.0 };
    std::vector<int> factors { 1, 2, 4 };
    std::uint32_t block = 512;
    double seconds = 4.0;
    bool startUpPreset = false;
};

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Kept out of line under its own name, so callgrind can count exactly this.
__attribute__ ((noinline)) void benchProcessBlocks (const clapabi::clap_plugin* plugin, AudioBlock& block,
                                                    const std::vector<std::vector<float>>& input, std::uint32_t frames)
{
    const auto total = input[0].size();
    for (std::size_t start = 0; start + frames <= total; start += frames)
    {
        for (std::size_t c = 0; c < 2; ++c)
            std::copy (input[c].begin() + (std::ptrdiff_t) start, input[c].begin() + (std::ptrdiff_t) (start + frames), block.input[c].begin());
        const auto p = block.makeProcess (frames, nullptr, nullptr, nullptr);
        plugin->process (plugin, &p);
    }
}

// The same, for the first blocks of the input, outside what is counted.
void benchWarmUp (const clapabi::clap_plugin* plugin, AudioBlock& block, const std::vector<std::vector<float>>& input,
                  std::uint32_t frames, std::size_t total)
{
    for (std::size_t start = 0; start + frames <= total && start + frames <= input[0].size(); start += frames)
    {
        for (std::size_t c = 0; c < 2; ++c)
            std::copy (input[c].begin() + (std::ptrdiff_t) start, input[c].begin() + (std::ptrdiff_t) (start + frames), block.input[c].begin());
        const auto p = block.makeProcess (frames, nullptr, nullptr, nullptr);
        plugin->process (plugin, &p);
    }
}

struct Result
{
    bool ok = false;
    std::size_t samples = 0;
    double ratio = 0.0;
};

Result runOne (PluginLibrary& library, double rate, int factor, const BenchOptions& options)
{
    Result result;

    // Settings and presets go to a scratch folder, never the user's own; the factor is read from
    // the global settings file when the instance is made.
    char scratch[] = "/tmp/vellomar-bench-XXXXXX";
    if (mkdtemp (scratch) == nullptr)
        return result;
    setenv ("XDG_DATA_HOME", scratch, 1);
    writeGlobalSettings (factor);

    {
        TestHost host;
        Instance instance (library, host);

        if (instance.ok())
        {
            // The parameter defaults, unless the start-up preset is what is measured.
            if (! options.startUpPreset)
                for (const auto& info : parameterInfosOf (instance))
                    setParameter (instance, info.id, info.default_value);

            if (instance.activate (rate, options.block) && instance.plugin->start_processing (instance.plugin))
            {
                const auto total = (std::size_t) (rate * options.seconds) / options.block * options.block;
                std::vector<std::vector<float>> input (2, std::vector<float> (total));
                std::mt19937 random (1234);
                std::uniform_real_distribution<float> noise (-0.025f, 0.025f);
                for (std::size_t i = 0; i < total; ++i)
                {
                    const double t = (double) i / rate;
                    const auto music = (float) (0.3 * std::sin (2.0 * M_PI * 220.0 * t) + 0.15 * std::sin (2.0 * M_PI * 1375.0 * t));
                    input[0][i] = music + noise (random);
                    input[1][i] = 0.8f * music + noise (random);
                }

                AudioBlock block (options.block, 2, false);

                // A quarter second first, so the measurement starts in the steady state.
                benchWarmUp (instance.plugin, block, input, options.block, (std::size_t) (rate / 4));

                const auto start = threadCpuSeconds();
                benchProcessBlocks (instance.plugin, block, input, options.block);
                const auto cpu = threadCpuSeconds() - start;

                result.ok = true;
                result.samples = total;
                result.ratio = cpu / ((double) total / rate);
                instance.plugin->stop_processing (instance.plugin);
            }
        }
    }

    std::error_code error;
    std::filesystem::remove_all (scratch, error);
    return result;
}
} // namespace

int benchmark (const std::string& pluginPath, int argc, char** argv)
{
    BenchOptions options;
    for (int i = 0; i + 1 < argc; i += 2)
    {
        const std::string arg = argv[i];
        if (arg == "--rate") options.rates = { std::atof (argv[i + 1]) };
        else if (arg == "--factor") options.factors = { std::atoi (argv[i + 1]) };
        else if (arg == "--seconds") options.seconds = std::atof (argv[i + 1]);
        else if (arg == "--block") options.block = (std::uint32_t) std::atoi (argv[i + 1]);
        else if (arg == "--settings") options.startUpPreset = std::string (argv[i + 1]) == "startup";
        else { std::fprintf (stderr, "unknown option %s\n", arg.c_str()); return 2; }
    }

    if (options.block == 0 || options.seconds <= 0.0)
        return 2;

    PluginLibrary library;
    std::string error;
    if (! library.open (pluginPath, error))
    {
        std::fprintf (stderr, "cannot load %s: %s\n", pluginPath.c_str(), error.c_str());
        return 2;
    }

    int failed = 0;
    std::printf ("| rate | factor | CPU time / audio time |\n|---|---|---|\n");
    for (const auto rate : options.rates)
    {
        for (const auto factor : options.factors)
        {
            const auto result = runOne (library, rate, factor, options);
            if (! result.ok)
            {
                ++failed;
                std::printf ("| %.0f | %d | FAILED to run |\n", rate, factor);
                continue;
            }
            std::printf ("| %.0f | %d | %.5f |\n", rate, factor, result.ratio);
            std::fprintf (stderr, "rate %.0f factor %d block %u: %zu stereo samples\n", rate, factor, options.block, result.samples);
        }
    }

    library.close();
    return failed == 0 ? 0 : 1;
}
