// The whole plug-in's cost through the CLAP boundary: one instance at the parameter defaults,
// 512-sample blocks of music-like stereo input, for each host rate and oversampling factor.
// --settings chooses what is measured instead of the defaults, each from the start-up preset:
// startup (the preset at rest), automated (the host moves Drive, Mix and Feedback in slow sines,
// one event each per block) and loud (Drive 100 and a 12 kHz tone at -6 dBFS over the music).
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
enum class Settings
{
    defaults,
    startup,
    automated,
    loud
};

struct BenchOptions
{
    std::vector<double> rates { 44100.0, 48000.0, 96000.0 };
    std::vector<int> factors { 1, 2, 4 };
    std::uint32_t block = 512;
    double seconds = 4.0;
    Settings settings = Settings::defaults;
};

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Kept out of line under its own name, so callgrind can count exactly this.
// The events made ahead for every block (empty lists while nothing is automated).
__attribute__ ((noinline)) void benchProcessBlocks (const clapabi::clap_plugin* plugin, AudioBlock& block,
                                                    const std::vector<std::vector<float>>& input, std::uint32_t frames,
                                                    std::vector<InputEvents>& events)
{
    const auto total = input[0].size();
    std::size_t b = 0;
    for (std::size_t start = 0; start + frames <= total; start += frames, ++b)
    {
        for (std::size_t c = 0; c < 2; ++c)
            std::copy (input[c].begin() + (std::ptrdiff_t) start, input[c].begin() + (std::ptrdiff_t) (start + frames), block.input[c].begin());
        const auto p = block.makeProcess (frames, nullptr, b < events.size() ? &events[b].list : nullptr, nullptr);
        plugin->process (plugin, &p);
    }
}

// A host's automation: Drive, Mix and Feedback in slow sines (0.3 Hz, each a third of a turn
// after the one before), one event each at the start of every block. Filled in place: each
// list points at itself.
void fillAutomation (std::vector<InputEvents>& events, double rate, std::uint32_t frames)
{
    for (std::size_t b = 0; b < events.size(); ++b)
    {
        const double t = (double) (b * frames) / rate;
        const double turn = 2.0 * M_PI * 0.3 * t;
        events[b].addValue (clapIdOf ("Drive"), 46.5 + 15.0 * std::sin (turn));
        events[b].addValue (clapIdOf ("Mix"), 80.0 + 15.0 * std::sin (turn + 2.0 * M_PI / 3.0));
        events[b].addValue (clapIdOf ("Feedback"), 65.0 + 15.0 * std::sin (turn + 4.0 * M_PI / 3.0));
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
            if (options.settings == Settings::defaults)
                for (const auto& info : parameterInfosOf (instance))
                    setParameter (instance, info.id, info.default_value);
            if (options.settings == Settings::loud)
                setParameter (instance, clapIdOf ("Drive"), 100.0);

            if (instance.activate (rate, options.block) && instance.plugin->start_processing (instance.plugin))
            {
                const auto total = (std::size_t) (rate * options.seconds) / options.block * options.block;
                std::vector<std::vector<float>> input (2, std::vector<float> (total));
                std::mt19937 random (1234);
                std::uniform_real_distribution<float> noise (-0.025f, 0.025f);
                const double treble = options.settings == Settings::loud ? 0.5 : 0.0;
                for (std::size_t i = 0; i < total; ++i)
                {
                    const double t = (double) i / rate;
                    const auto music = (float) (0.3 * std::sin (2.0 * M_PI * 220.0 * t) + 0.15 * std::sin (2.0 * M_PI * 1375.0 * t)
                                                + treble * std::sin (2.0 * M_PI * 12000.0 * t));
                    input[0][i] = music + noise (random);
                    input[1][i] = 0.8f * music + noise (random);
                }

                AudioBlock block (options.block, 2, false);

                // A quarter second first, so the measurement starts in the steady state.
                benchWarmUp (instance.plugin, block, input, options.block, (std::size_t) (rate / 4));

                std::vector<InputEvents> events (options.settings == Settings::automated ? total / options.block : 0);
                fillAutomation (events, rate, options.block);
                const auto start = threadCpuSeconds();
                benchProcessBlocks (instance.plugin, block, input, options.block, events);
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
        else if (arg == "--settings")
        {
            const std::string name = argv[i + 1];
            if (name == "defaults") options.settings = Settings::defaults;
            else if (name == "startup") options.settings = Settings::startup;
            else if (name == "automated") options.settings = Settings::automated;
            else if (name == "loud") options.settings = Settings::loud;
            else { std::fprintf (stderr, "unknown settings %s (defaults, startup, automated, loud)\n", name.c_str()); return 2; }
        }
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
