// Renders test signals through the plug-in in its start-up state and checks that the result
// sounds like tape by traits that can be measured: the echo at the synced delay, the wobble of a
// steady tone's pitch, and a bounded level.
#include "tools/Checks.h"
#include "tools/HostSupport.h"
#include "tools/AudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Runs the signal through a fresh instance in blocks, with a playing transport at the tempo;
// nothing is set, so the instance plays its start-up preset.
bool renderThrough (PluginLibrary& library, const AudioData& input, double tempo, std::uint32_t blockSize, AudioData& output)
{
    TestHost host;
    Instance instance (library, host);
    if (! instance.ok() || ! instance.activate (input.sampleRate, blockSize) || ! instance.plugin->start_processing (instance.plugin))
        return false;

    const auto frames = input.channels[0].size();
    output.sampleRate = input.sampleRate;
    output.channels.assign (2, std::vector<float> (frames));
    AudioBlock block (blockSize, 2, false);
    auto transport = makeTransport (true, tempo);
    bool ok = true;

    for (std::size_t done = 0; done < frames;)
    {
        const auto n = (std::uint32_t) std::min<std::size_t> (blockSize, frames - done);
        for (std::size_t c = 0; c < 2; ++c)
            std::copy (input.channels[c].begin() + (std::ptrdiff_t) done, input.channels[c].begin() + (std::ptrdiff_t) (done + n), block.input[c].begin());

        const auto p = block.makeProcess (n, &transport, nullptr, nullptr);
        ok = instance.plugin->process (instance.plugin, &p) == clapabi::processContinue && ok;

        for (std::uint32_t c = 0; c < 2; ++c)
            std::copy (block.out (c), block.out (c) + n, output.channels[c].begin() + (std::ptrdiff_t) done);
        done += n;
    }

    instance.plugin->stop_processing (instance.plugin);
    return ok;
}

double parameterValue (PluginLibrary& library, const char* id)
{
    TestHost host;
    Instance instance (library, host);
    double v = std::nan ("");
    if (const auto* params = instance.ext<clapabi::clap_plugin_params> (clapabi::extParams))
        params->get_value (instance.plugin, clapIdOf (id), &v);
    return v;
}

// Cross-correlation of y against the whole of x, at one lag.
double correlationAt (const std::vector<float>& x, const std::vector<float>& y, std::size_t from, std::size_t length, std::size_t lag)
{
    double sum = 0.0;
    for (std::size_t i = from; i < from + length && i + lag < y.size(); ++i)
        sum += (double) x[i] * y[i + lag];
    return sum;
}

// The zero crossings (upward) of x in [from, to), with linear interpolation between samples.
std::vector<double> upwardCrossings (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    std::vector<double> crossings;
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back ((double) (i - 1) + (double) x[i - 1] / (double) (x[i - 1] - x[i]));
    return crossings;
}

// Pitch of a steady tone over consecutive windows of `periods` periods, in cents about its median.
std::vector<double> pitchTrack (const std::vector<float>& x, std::size_t from, std::size_t to, double rate, int periods)
{
    const auto crossings = upwardCrossings (x, from, to);
    std::vector<double> frequencies;
    for (std::size_t k = 0; k + (std::size_t) periods < crossings.size(); k += (std::size_t) periods)
        frequencies.push_back (periods * rate / (crossings[k + (std::size_t) periods] - crossings[k]));

    if (frequencies.empty())
        return {};

    auto sorted = frequencies;
    std::sort (sorted.begin(), sorted.end());
    const auto median = sorted[sorted.size() / 2];
    for (auto& f : frequencies)
        f = 1200.0 * std::log2 (f / median);
    return frequencies;
}

double spreadOf (const std::vector<double>& cents)
{
    if (cents.empty())
        return 0.0;
    const auto [low, high] = std::minmax_element (cents.begin(), cents.end());
    return *high - *low;
}

int failures = 0;

void expect (bool condition, const std::string& what)
{
    if (! condition)
    {
        ++failures;
        std::fprintf (stderr, "FAILED: %s\n", what.c_str());
    }
}
} // namespace

int soundsLikeTape (const std::string& pluginPath, int argc, char** argv)
{
    std::string folder = ".";
    double tempo = 100.0;
    for (int i = 0; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--tempo" && i + 1 < argc) tempo = std::atof (argv[++i]);
        else folder = arg;
    }

    PluginLibrary library;
    std::string error;
    if (! library.open (pluginPath, error))
    {
        std::fprintf (stderr, "cannot load %s: %s\n", pluginPath.c_str(), error.c_str());
        return 2;
    }

    // The start-up preset's delay: synced at a dotted quarter.
    const auto sync = parameterValue (library, "Sync");
    const auto time = parameterValue (library, "Time");
    expect (sync > 0.5 && std::abs (time - 0.5734373) < 1.0e-4, "the start-up preset is not the Default one (Sync " + std::to_string (sync) + ", Time " + std::to_string (time) + ")");

    constexpr double rate = 44100.0;
    const double echoSeconds = 1.5 * 60.0 / tempo;
    const auto echoLag = (std::size_t) std::lround (echoSeconds * rate);

    // An echo signal: silence while the delay ramps in, then a 20 ms Hann-windowed noise burst,
    // whose correlation has one narrow peak.
    AudioData burstIn;
    burstIn.sampleRate = rate;
    burstIn.channels.assign (2, std::vector<float> ((std::size_t) (rate * (0.3 + 2.0 * echoSeconds))));
    const std::size_t burstAt = (std::size_t) (0.3 * rate), burstLength = (std::size_t) (0.02 * rate);
    std::mt19937 random (21);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (std::size_t i = 0; i < burstLength; ++i)
    {
        const auto v = 0.5f * (float) (0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) (burstLength - 1))) * noise (random);
        burstIn.channels[0][burstAt + i] = burstIn.channels[1][burstAt + i] = v;
    }

    // A steady 1 kHz tone for the pitch.
    AudioData toneIn;
    toneIn.sampleRate = rate;
    toneIn.channels.assign (2, std::vector<float> ((std::size_t) (rate * (0.3 + 2.0 * echoSeconds))));
    const std::size_t toneAt = (std::size_t) (0.2 * rate);
    for (std::size_t i = toneAt; i < toneIn.channels[0].size(); ++i)
        toneIn.channels[0][i] = toneIn.channels[1][i] = 0.3f * (float) std::sin (2.0 * pi * 1000.0 * (double) (i - toneAt) / rate);

    const std::string burstPath = folder + "/tape-burst.wav", tonePath = folder + "/tape-tone.wav";
    {
        AudioData burstOut, toneOut;
        expect (renderThrough (library, burstIn, tempo, 512, burstOut) && writeAudioFile (burstPath, burstOut, 32, error), "rendering " + burstPath);
        expect (renderThrough (library, toneIn, tempo, 512, toneOut) && writeAudioFile (tonePath, toneOut, 32, error), "rendering " + tonePath);
    }
    library.close();

    // What is checked is what was written.
    AudioData burstOut, toneOut;
    if (! readAudioFile (burstPath, burstOut, error) || ! readAudioFile (tonePath, toneOut, error) || burstOut.channels.size() != 2 || toneOut.channels.size() != 2)
    {
        std::fprintf (stderr, "FAILED: cannot read the rendered files back: %s\n", error.c_str());
        return 1;
    }

    // Level: finite, heard, and bounded.
    float peak = 0.0f;
    bool finite = true;
    for (const auto* wav : { &burstOut, &toneOut })
        for (const auto& channel : wav->channels)
            for (const auto v : channel)
            {
                finite = finite && std::isfinite (v);
                peak = std::max (peak, std::abs (v));
            }
    expect (finite, "the rendered audio is not finite");
    expect (peak > 0.05f && peak < 1.5f, "peak level " + std::to_string (peak) + " is not between 0.05 and 1.5");

    // Echo: correlate the two sides' sum with the burst, over lags from 0 to past the echo.
    std::vector<float> sum (burstOut.channels[0].size());
    for (std::size_t i = 0; i < sum.size(); ++i)
        sum[i] = burstOut.channels[0][i] + burstOut.channels[1][i];

    const auto maxLag = echoLag + (std::size_t) (0.1 * rate);
    std::vector<double> correlation (maxLag);
    for (std::size_t lag = 0; lag < maxLag; ++lag)
        correlation[lag] = std::abs (correlationAt (burstIn.channels[0], sum, burstAt, burstLength, lag));

    const auto strongestIn = [&] (std::size_t from, std::size_t to)
    {
        return (std::size_t) (std::max_element (correlation.begin() + (std::ptrdiff_t) from, correlation.begin() + (std::ptrdiff_t) to) - correlation.begin());
    };
    // The direct tape sound comes after the 15 ms transport delay, give or take the wobble and a
    // splice's pull (up to about 11 ms shorter).
    const auto direct = strongestIn (0, (std::size_t) (0.05 * rate));
    const auto echo = strongestIn ((std::size_t) (0.5 * echoLag), maxLag);
    const auto between = correlation[strongestIn ((std::size_t) (0.2 * echoLag), (std::size_t) (0.8 * echoLag))];

    // The delay takes the tape's 15 ms off its time, so the echo lands on the beat; the wobble
    // and a splice's pull can move the tape's delay by a few milliseconds either way.
    const double echoErrorMs = ((double) echo - (double) echoLag) / rate * 1000.0;
    std::printf ("direct sound after %.2f ms, echo after %.2f ms (expected %.2f ms), echo/direct %.3f, between/echo %.3f\n",
                 (double) direct / rate * 1000.0, (double) echo / rate * 1000.0, echoSeconds * 1000.0,
                 correlation[echo] / correlation[direct], between / correlation[echo]);
    expect (std::abs (echoErrorMs) < 12.0, "the echo is " + std::to_string (echoErrorMs) + " ms off the dotted quarter");
    expect (correlation[echo] > 0.1 * correlation[direct], "the echo is too weak against the direct sound");
    expect (between < 0.3 * correlation[echo], "the echo does not stand out from what lies between");
    // Both come through the same pass of the main tape, so whatever its wobble did, the delay
    // itself is the beat less the tape's 722-sample latency (transport and padding).
    const auto delayItself = (double) echo - (double) direct;
    expect (std::abs (delayItself - ((double) echoLag - 722.0)) < 0.001 * rate,
            "echo less direct sound is " + std::to_string (delayItself) + " samples, not the beat less the tape latency");
    expect (direct > (std::size_t) (0.002 * rate) && direct < (std::size_t) (0.025 * rate), "the direct sound is not delayed by the tape's transport");

    // Wobble: the tone's pitch over 10-period windows, before its first echo comes back. The
    // input's own pitch track is flat; the tape's must move.
    const std::size_t from = toneAt + (std::size_t) (0.1 * rate), to = toneAt + echoLag - (std::size_t) (0.05 * rate);
    const auto inputSpread = spreadOf (pitchTrack (toneIn.channels[0], from, to, rate, 10));
    const auto track = pitchTrack (toneOut.channels[0], from, to, rate, 10);
    const auto outputSpread = spreadOf (track);
    std::printf ("pitch spread over %zu windows: input %.3f cents, output %.2f cents, peak %.3f\n", track.size(), inputSpread, outputSpread, (double) peak);
    expect (inputSpread < 0.5, "the test tone itself wobbles");
    expect (track.size() > 20, "too few pitch windows");
    expect (outputSpread > 10.0, "the tone's pitch moves by only " + std::to_string (outputSpread) + " cents");

    std::printf ("%s: %s and %s\n", failures == 0 ? "sounds like tape" : "FAILED", burstPath.c_str(), tonePath.c_str());
    return failures == 0 ? 0 : 1;
}
