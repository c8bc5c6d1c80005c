#include "tools/Checks.h"
#include "tools/HostSupport.h"
#include "tools/WavFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

int renderWav (const std::string& pluginPath, int argc, char** argv)
{
    std::string outputPath, inputPath;
    double seconds = 2.0, rate = 48000.0, sine = 0.0, levelDb = -12.0;
    int factor = 0;
    std::uint32_t blockSize = 512;
    std::vector<std::pair<std::string, double>> settings;

    for (int i = 0; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto next = [&] { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };

        if (arg == "--in") inputPath = next();
        else if (arg == "--seconds") seconds = std::atof (next().c_str());
        else if (arg == "--rate") rate = std::atof (next().c_str());
        else if (arg == "--block") blockSize = (std::uint32_t) std::atoi (next().c_str());
        else if (arg == "--factor") factor = std::atoi (next().c_str());
        else if (arg == "--sine") sine = std::atof (next().c_str());
        else if (arg == "--level") levelDb = std::atof (next().c_str());
        else if (arg == "--set")
        {
            const auto setting = next();
            const auto eq = setting.find ('=');
            if (eq == std::string::npos) { std::fprintf (stderr, "--set needs Id=value\n"); return 2; }
            settings.emplace_back (setting.substr (0, eq), std::atof (setting.c_str() + eq + 1));
        }
        else if (outputPath.empty()) outputPath = arg;
        else { std::fprintf (stderr, "unexpected argument %s\n", arg.c_str()); return 2; }
    }

    if (outputPath.empty() || blockSize == 0 || rate <= 0)
    {
        std::fprintf (stderr, "render needs an output file, a block size and a rate\n");
        return 2;
    }

    WavData input;

    if (! inputPath.empty())
    {
        std::string error;
        if (! readWav (inputPath, input, error)) { std::fprintf (stderr, "%s: %s\n", inputPath.c_str(), error.c_str()); return 2; }
        rate = input.sampleRate;
        if (input.channels.size() == 1) input.channels.push_back (input.channels[0]);
    }
    else if (sine > 0.0)
    {
        const auto frames = (std::size_t) (seconds * rate);
        const double amplitude = std::pow (10.0, levelDb / 20.0);
        input.sampleRate = rate;
        input.channels.assign (2, std::vector<float> (frames));
        for (std::size_t f = 0; f < frames; ++f)
            input.channels[0][f] = input.channels[1][f] = (float) (amplitude * std::sin (2.0 * M_PI * sine * (double) f / rate));
    }
    else
    {
        // A test tone: a falling sweep with a little level movement.
        const auto frames = (std::size_t) (seconds * rate);
        input.sampleRate = rate;
        input.channels.assign (2, std::vector<float> (frames));
        double phase = 0;
        for (std::size_t f = 0; f < frames; ++f)
        {
            const auto t = (double) f / rate;
            phase += 2.0 * M_PI * (440.0 * std::exp (-t)) / rate;
            input.channels[0][f] = input.channels[1][f] = (float) (0.4 * std::sin (phase) * (0.75 + 0.25 * std::sin (2 * M_PI * 0.5 * t)));
        }
    }

    // The factor is read from the global settings file when the instance is made: it goes into
    // a scratch folder, never the user's own.
    if (factor != 0)
    {
        char scratch[] = "/tmp/vellomar-render-XXXXXX";
        if (mkdtemp (scratch) == nullptr) { std::fprintf (stderr, "cannot make a scratch folder\n"); return 2; }
        setenv ("XDG_DATA_HOME", scratch, 1);
        writeGlobalSettings (factor);
    }

    PluginLibrary library;
    std::string error;
    if (! library.open (pluginPath, error)) { std::fprintf (stderr, "cannot load %s: %s\n", pluginPath.c_str(), error.c_str()); return 2; }

    WavData output;
    {
        TestHost host;
        Instance instance (library, host);

        if (! instance.ok() || ! instance.activate (rate, blockSize))
        {
            std::fprintf (stderr, "the plug-in did not start\n");
            return 1;
        }

        InputEvents events;
        for (const auto& [id, value] : settings)
            events.addValue (clapIdOf (id), value);

        const auto frames = input.channels[0].size();
        output.sampleRate = rate;
        output.channels.assign (2, std::vector<float> (frames));
        AudioBlock block (blockSize, 2, false);
        instance.plugin->start_processing (instance.plugin);

        for (std::size_t done = 0; done < frames;)
        {
            const auto n = (std::uint32_t) std::min<std::size_t> (blockSize, frames - done);
            for (int c = 0; c < 2; ++c)
                std::copy (input.channels[(size_t) c].begin() + (std::ptrdiff_t) done, input.channels[(size_t) c].begin() + (std::ptrdiff_t) (done + n), block.input[(size_t) c].begin());

            const auto p = block.makeProcess (n, nullptr, done == 0 ? &events.list : nullptr, nullptr);
            instance.plugin->process (instance.plugin, &p);

            for (int c = 0; c < 2; ++c)
                std::copy (block.out ((std::uint32_t) c), block.out ((std::uint32_t) c) + n, output.channels[(size_t) c].begin() + (std::ptrdiff_t) done);

            done += n;
        }

        instance.plugin->stop_processing (instance.plugin);
    }

    library.close();

    float peak = 0.0f;
    double sumOfSquares = 0.0;
    std::size_t measured = 0;
    for (const auto& channel : output.channels)
        for (std::size_t i = 0; i < channel.size(); ++i)
        {
            const float v = channel[i];
            peak = std::isfinite (v) && std::isfinite (peak) ? std::max (peak, std::abs (v)) : std::numeric_limits<float>::quiet_NaN();
            // The level of the second half, after the delay's ramp-in and the start-up fade.
            if (i >= channel.size() / 2)
            {
                sumOfSquares += (double) v * v;
                ++measured;
            }
        }
    const double rmsDb = 10.0 * std::log10 (sumOfSquares / (double) std::max<std::size_t> (1, measured) + 1e-30);

    if (! writeWav (outputPath, output)) { std::fprintf (stderr, "cannot write %s\n", outputPath.c_str()); return 1; }

    if (! std::isfinite (peak) || peak == 0.0f)
    {
        std::fprintf (stderr, "FAILED: the rendered audio is %s\n", std::isfinite (peak) ? "silent" : "not finite");
        return 1;
    }

    std::printf ("rendered %zu frames at %g Hz to %s, peak %.3f, RMS of the second half %.1f dBFS\n", output.channels[0].size(), rate,
                 outputPath.c_str(), (double) peak, rmsDb);
    return 0;
}
