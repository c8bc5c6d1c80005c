// What a conformance checker asks of a plug-in beyond sounding right: texts that read back,
// a tail that follows the settings, and finite, bounded output at any rate, block size, factor
// and input a host may offer.
#include "tools/RobustnessChecks.h"
#include "tools/CheckExpect.h"

#include "tools/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Failed expectations in this file's checks; each check records it on entry and passes only if it
// has not grown by the end.
int failures = 0;

constexpr double pi = 3.14159265358979323846;

// The buffer is zero-filled, so the text copied into the string always ends inside it. ok receives
// what value_to_text returned.
std::string textOf (const clapabi::clap_plugin_params& params, const Instance& instance, clapabi::clap_id id, double value, bool& ok)
{
    char text[256] = {};
    ok = params.value_to_text (instance.plugin, id, value, text, sizeof (text));
    return text;
}

// A stepped parameter spanning exactly 0 to 1 counts as a switch, and the round trip skips it.
bool isToggle (const clapabi::clap_param_info& info)
{
    return (info.flags & clapabi::paramIsStepped) != 0 && info.min_value == 0.0 && info.max_value == 1.0;
}

// The free delay time's parameter value for a time in seconds (0.02 to 10 s, skew 0.3).
double timeFor (double seconds) { return std::pow ((seconds - 0.02) / 9.98, 0.3); }
} // namespace

//==============================================================================
bool checkTextRoundTrip (PluginLibrary& library)
{
    const auto before = failures;
    TestHost host;
    Instance instance (library, host);
    const auto* params = instance.ext<clapabi::clap_plugin_params> (clapabi::extParams);
    EXPECT (instance.ok() && params != nullptr, "no instance or no params extension");
    if (! instance.ok() || params == nullptr)
        return false;

    // 1000 evenly spaced values per parameter: value k is min + span · k / 999, so k = 0 gives the
    // minimum and k = 999 the maximum. Stepped parameters are rounded, so their values repeat.
    constexpr int valuesPerRange = 1000;
    int tried = 0;

    for (const auto& info : parameterInfosOf (instance))
    {
        // Time is found by its name and is sampled even if it looks like a switch, because every
        // one of its texts must be refused.
        const bool isTime = std::strcmp (info.name, "Time") == 0;
        if (isToggle (info) && ! isTime)
            continue;

        int mismatches = 0;
        for (int k = 0; k < valuesPerRange; ++k)
        {
            auto value = info.min_value + (info.max_value - info.min_value) * k / (valuesPerRange - 1);
            if ((info.flags & clapabi::paramIsStepped) != 0)
                value = std::round (value);

            bool shown = false;
            const auto text = textOf (*params, instance, info.id, value, shown);
            // NaN to start with, so a read that reports success without writing shows up as nan in
            // the message.
            double readBack = std::numeric_limits<double>::quiet_NaN();
            const bool read = params->text_to_value (instance.plugin, info.id, text.c_str(), &readBack);

            // Typed entry of a time is refused, in seconds and in divisions alike.
            if (isTime)
            {
                EXPECT (! read, "Time read \"%s\" back as %g: typed times are refused", text.c_str(), readBack);
                continue;
            }

            bool shownAgain = false;
            // Shown again only if the read succeeded; otherwise the text is empty and the check
            // below fails.
            const auto again = read ? textOf (*params, instance, info.id, readBack, shownAgain) : std::string();
            ++tried;

            // Texts are compared, not values, so two values that show the same text both pass.
            // Only the first three mismatches of a parameter print; the count goes on for the
            // total below.
            if (! (shown && read && shownAgain && again == text) && mismatches++ < 3)
                EXPECT (false, "%s: %.9g shows \"%s\", which reads back as %.9g and shows \"%s\"", info.name, value,
                        text.c_str(), readBack, again.c_str());
        }
        EXPECT (mismatches == 0, "%s: %d of %d texts do not read back", info.name, mismatches, valuesPerRange);
    }

    // What a user may type into the splice field.
    const struct { const char* text; double seconds; } typed[] = {
        { "1 min", 60.0 }, { "60 sec", 59.9 }, { "12 sec", 12.0 }, { "0.5 sec", 0.5 }, { "7", 7.0 }, { " 30 s ", 30.0 },
        { "4.5 SEC", 4.5 }, { "10.0 sec", 9.99 }, { "59.7 sec", 59.7 }, { "0.75 min", 45.0 },
    };
    // Each typed text must read as its listed seconds within 1 ms. The table mixes minutes, bare
    // numbers, surrounding spaces and upper case.
    for (const auto& t : typed)
    {
        double seconds = 0.0;
        const bool read = params->text_to_value (instance.plugin, clapIdOf ("SpliceFreq"), t.text, &seconds);
        EXPECT (read && std::abs (seconds - t.seconds) < 1e-3, "Splice \"%s\" reads as %g, not %g", t.text, seconds, t.seconds);
    }

    std::printf ("text round trips: %d values\n", tried);
    return failures == before;
}

//==============================================================================
bool checkTail (PluginLibrary& library)
{
    const auto before = failures;
    TestHost host;
    Instance instance (library, host);
    const auto* tail = instance.ext<clapabi::clap_plugin_tail> (clapabi::extTail);
    EXPECT (instance.ok() && tail != nullptr, "no instance or no tail extension");
    if (! instance.ok() || tail == nullptr)
        return false;

    // Every expected tail is seconds times this rate. For example, 11.006 s is 528288 samples.
    constexpr double rate = 48000.0;
    // Sync off makes Time a free delay; timeFor (1.0) gives about 0.50.
    setParameter (instance, clapIdOf ("Sync"), 0.0);
    setParameter (instance, clapIdOf ("Time"), timeFor (1.0));
    setParameter (instance, clapIdOf ("Feedback"), 50.0);
    EXPECT (instance.activate (rate, 256) && instance.plugin->start_processing (instance.plugin), "activation");

    // One second per pass, 50 % per pass: 1 + 9.966 passes to -60 dB, plus the tape's 40 ms.
    const auto expectSamples = [&] (double seconds, const char* what)
    {
        const double got = tail->get (instance.plugin);
        // The tolerance is 0.2 % of the expected length plus one sample: about ±1058 samples for
        // the first expectation.
        EXPECT (std::abs (got - seconds * rate) <= 0.002 * seconds * rate + 1.0, "%s: tail %g samples, expected about %g", what, got, seconds * rate);
    };
    // 50 % is −6.02 dB per pass, and 60 / 6.02 is about 9.966 passes after the first second.
    expectSamples (10.966 + 0.04, "1 s at 50 %");

    AudioBlock block (256, 2, false);
    // Notices are counted from here, so any sent during activation do not count.
    const int noticesAtStart = host.tailChanges;
    std::thread::id audioThread;

    // Each step: one block carrying the events, then the host's tail notices so far.
    const auto processWith = [&] (const std::vector<std::pair<const char*, double>>& settings)
    {
        // Each step runs on a new thread whose id is stored, so the check below can compare the
        // thread a notice came on.
        std::thread audio ([&]
        {
            audioThread = std::this_thread::get_id();
            InputEvents events;
            for (const auto& [id, value] : settings)
                events.addValue (clapIdOf (id), value);
            const auto p = block.makeProcess (256, nullptr, &events.list, nullptr);
            instance.plugin->process (instance.plugin, &p);
        });
        audio.join();
        // The count is since the start, so the expected values rise 0, 1, 2, 3, 4 across the
        // steps.
        return host.tailChanges - noticesAtStart;
    };

    EXPECT (processWith ({}) == 0, "a notice without a change");
    EXPECT (processWith ({ { "Feedback", 0.0 } }) == 1, "no notice after Feedback went to 0");
    EXPECT (host.tailChangeThread == audioThread, "the notice came on another thread than the audio thread");
    expectSamples (1.0 + 0.04, "1 s at 0 %");

    EXPECT (processWith ({ { "Feedback", 100.0 } }) == 2, "no notice after Feedback went to 100");
    // A tail of at least INT32_MAX samples is how CLAP marks an infinite tail.
    EXPECT (tail->get (instance.plugin) >= (std::uint32_t) std::numeric_limits<std::int32_t>::max(), "full feedback: the tail is not infinite");

    // Two changes in one block must bring one notice, not two.
    EXPECT (processWith ({ { "Feedback", 90.0 }, { "Time", timeFor (0.25) } }) == 3, "no notice after Feedback and Time changed");
    // 90 % is −0.915 dB per pass, and 60 / 0.915 is about 65.564 passes; at 0.25 s a pass, 0.25 ·
    // 66.564 + 0.04 is about 16.68 s.
    expectSamples (0.25 * (1.0 + 65.564) + 0.04, "0.25 s at 90 %");

    // The editor's changes arrive on the main thread; the host hears of them at the next block.
    setParameter (instance, clapIdOf ("Feedback"), 0.0);
    // Set outside process; the notice must come with the next block.
    EXPECT (processWith ({}) == 4, "no notice after a change made outside process");
    expectSamples (0.25 + 0.04, "0.25 s at 0 %");

    instance.plugin->stop_processing (instance.plugin);
    return failures == before;
}

//==============================================================================
namespace
{
// numSignals is the count of the other kinds, so a pick below it reaches each of them. signalNames
// must keep the same order.
enum class Signal { nyquist, oneHertz, sweep, noise, constant, denormal, silence, numSignals };
const char* const signalNames[] = { "Nyquist", "1 Hz", "sweep", "noise", "constant", "denormals", "silence" };

struct Generator
{
    Signal signal;
    double rate, level, phase = 0.0;
    std::mt19937 random;

    // Returns sample i of the run on the given channel, with t = i / rate in seconds.
    float next (std::size_t i, int channel)
    {
        const double t = (double) i / rate;
        switch (signal)
        {
            // Alternating +level and −level: the highest frequency the rate can carry.
            case Signal::nyquist:   return (float) (level * ((i & 1) == 0 ? 1.0 : -1.0));
            case Signal::oneHertz:  return (float) (level * std::sin (2.0 * pi * t));
            // Frequency 20 · e^(3t) Hz, capped at half the rate; at t = 1 s that is about 402 Hz.
            // The phase advances only on channel 0, so callers ask for channel 0 before channel 1
            // of each frame, and both channels share the phase.
            case Signal::sweep:
                if (channel == 0)
                    phase += 2.0 * pi * std::min (0.5 * rate, 20.0 * std::exp (3.0 * t)) / rate;
                return (float) (level * std::sin (phase));
            case Signal::noise: return (float) (level * std::uniform_real_distribution<double> (-1.0, 1.0) (random));
            // Opposite DC on the two channels.
            case Signal::constant:  return (float) (channel == 0 ? level : -level);
            // Both values lie below the smallest normal float, about 1.18e-38, whatever the level.
            case Signal::denormal:  return (i & 1) == 0 ? 1.0e-40f : -3.0e-39f;
            case Signal::silence:
            case Signal::numSignals: break;
        }
        return 0.0f;
    }
};
} // namespace

bool checkFuzz (PluginLibrary& library)
{
    const auto before = failures;
    // A fixed seed, so a failure repeats; VELLOMAR_FUZZ_SEED tries others.
    const char* seedText = std::getenv ("VELLOMAR_FUZZ_SEED");
    // A decimal seed from the environment replaces the fixed one.
    const auto seed = seedText != nullptr ? (std::uint32_t) std::strtoul (seedText, nullptr, 10) : 20261215u;
    constexpr int configurationsPerFactor = 100;
    const double listedRates[] = { 1000, 4000, 8000, 11025, 22050, 44100, 48000, 96000, 192000, 384000 };

    std::mt19937 random (seed);
    const auto uniform = [&] (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (random); };
    // A whole number from 0 to n − 1, or 0 when n is 0.
    const auto below = [&] (std::uint32_t n) { return n == 0 ? 0u : (std::uint32_t) (random() % n); };

    std::int64_t allocations = 0, selfTest = 0;
    int configurations = 0;

    // The counter must see an allocation made while watching, or a zero proves nothing.
    std::thread ([&] { selfTest = AllocationCounter::countOneAllocation(); }).join();
    EXPECT (selfTest == 1, "the allocation counter saw %lld allocations where there was one", (long long) selfTest);
    double worstPeak = 0.0;

    for (const int factor : { 1, 2, 4 })
    {
        EXPECT (writeGlobalSettings (factor), "cannot write the global settings");
        TestHost host;
        Instance instance (library, host);
        EXPECT (instance.ok(), "no instance");
        if (! instance.ok())
            return false;

        const auto infos = parameterInfosOf (instance);

        // 100 configurations per factor on one instance, deactivated and activated again for each.
        for (int c = 0; c < configurationsPerFactor; ++c, ++configurations)
        {
            // One time in three, a whole-number rate from 1 kHz to 200 kHz; otherwise one of the
            // ten listed rates.
            const double rate = below (3) == 0 ? std::round (uniform (1000.0, 200000.0)) : listedRates[below (10)];
            // One time in four, any count from 1 to 16384; otherwise a power of two from 1 to
            // 16384.
            const auto maxFrames = (std::uint32_t) (below (4) == 0 ? 1 + below (16384) : 1u << below (15));
            const auto signal = (Signal) below ((std::uint32_t) Signal::numSignals);
            // Levels from -60 dBFS up to +20 dB above full scale.
            Generator generator { signal, rate, std::pow (10.0, uniform (-60.0, 20.0) / 20.0), 0.0, std::mt19937 (random()) };

            instance.deactivate();
            if (! instance.activate (rate, maxFrames))
            {
                EXPECT (false, "factor %d, %g Hz, %u frames: activation failed", factor, rate, maxFrames);
                continue;
            }
            instance.plugin->start_processing (instance.plugin);

            // A thousand frames to nine thousand, in blocks that vary within the run.
            const auto total = (std::size_t) (1000 + below (8000));
            // Half the runs set the flag that the in-place blocks of the tape checks set.
            AudioBlock block (maxFrames, 2, below (2) == 0);
            InputEvents events;
            std::size_t bad = 0, firstBad = 0;
            double peak = 0.0;
            bool processed = true;
            // Playing or stopped at random, with a tempo from 20 to 300.
            auto transport = makeTransport (below (2) == 0, uniform (20.0, 300.0));

            std::thread audio ([&]
            {
                // Counting is reset and enabled only on this audio thread; the count is read after
                // the join.
                AllocationCounter::reset();
                AllocationCounter::watchThisThread (true);

                for (std::size_t pos = 0; pos < total;)
                {
                    // One block in 8 has a random length from 1 to maxFrames, the rest are full,
                    // and the last is cut to what remains. For example, a total of 5000 with
                    // maxFrames 4096 gives 4096 and then 904.
                    const auto n = (std::uint32_t) std::min<std::size_t> (below (8) == 0 ? 1 + below (maxFrames) : maxFrames, total - pos);

                    // Events at random offsets inside the block: extremes, beyond them, anywhere.
                    events.clear();
                    // Room for the at most five times that below (6) allows, sorted so event times
                    // never decrease.
                    std::uint32_t times[8];
                    const auto numEvents = below (6);
                    for (std::uint32_t e = 0; e < numEvents; ++e)
                        times[e] = below (n);
                    std::sort (times, times + numEvents);
                    for (std::uint32_t e = 0; e < numEvents; ++e)
                    {
                        const auto time = times[e];
                        const auto& info = infos[below ((std::uint32_t) infos.size())];
                        const auto span = info.max_value - info.min_value;
                        const auto pick = below (5);
                        // Picks 0 and 1 give the minimum and maximum, pick 2 a whole span beyond
                        // either end, and picks 3 and 4 a value inside the range. A 0 to 100
                        // parameter may get −100 or 200.
                        double v = pick == 0 ? info.min_value : pick == 1 ? info.max_value
                                 : pick == 2 ? (below (2) == 0 ? info.min_value - span : info.max_value + span)
                                             : info.min_value + uniform (0.0, 1.0) * span;
                        if ((info.flags & clapabi::paramIsStepped) != 0)
                            v = std::round (v);
                        events.addValue (info.id, v, time);
                    }
                    if (below (16) == 0)
                        transport.flags ^= clapabi::transportIsPlaying;

                    for (std::uint32_t i = 0; i < n; ++i)
                    {
                        // Channel 0 comes first, as the sweep needs.
                        block.input[0][i] = generator.next (pos + i, 0);
                        block.input[1][i] = generator.next (pos + i, 1);
                    }

                    const auto p = block.makeProcess (n, &transport, &events.list, nullptr);
                    // The process call comes before the &&, so it still runs after an earlier
                    // failure; processed stays false once any block fails.
                    processed = instance.plugin->process (instance.plugin, &p) == clapabi::processContinue && processed;

                    for (std::uint32_t ch = 0; ch < 2; ++ch)
                        for (std::uint32_t i = 0; i < n; ++i)
                        {
                            const float v = block.out (ch)[i];
                            // A sample fails if it is not finite or beyond 16 (about +24 dBFS).
                            // firstBad keeps the position of the first failure, and only good
                            // samples feed the peak.
                            if (! std::isfinite (v) || std::abs (v) > 16.0f)
                                firstBad = bad++ == 0 ? pos + i : firstBad;
                            else
                                peak = std::max (peak, (double) std::abs (v));
                        }
                    pos += n;
                }

                AllocationCounter::watchThisThread (false);
            });
            audio.join();

            const auto counted = AllocationCounter::count();
            allocations += counted;
            worstPeak = std::max (worstPeak, peak);
            instance.plugin->stop_processing (instance.plugin);

            EXPECT (processed, "factor %d, %g Hz, %u frames, %s: process failed", factor, rate, maxFrames, signalNames[(int) signal]);
            EXPECT (bad == 0, "factor %d, %g Hz, %u frames, %s: %zu samples not finite or beyond 16, the first at %zu",
                    factor, rate, maxFrames, signalNames[(int) signal], bad, firstBad);
            EXPECT (counted == 0, "factor %d, %g Hz, %u frames, %s: %lld allocations on the audio thread",
                    factor, rate, maxFrames, signalNames[(int) signal], (long long) counted);
        }
    }

    // The factor goes back to 1 for what follows.
    writeGlobalSettings (1);
    std::printf ("fuzz: seed %u, %d configurations, peak %.2f, %lld allocations on the audio thread\n", seed, configurations,
                 worstPeak, (long long) allocations);
    return failures == before;
}

//==============================================================================
bool checkRateTable (PluginLibrary& library)
{
    const auto before = failures;
    const double rates[] = { 1000, 4000, 8000, 11025, 22050, 44100, 48000, 96000, 192000, 384000, 768000 };
    constexpr double seconds = 0.5;
    constexpr std::uint32_t blockSize = 512;

    std::printf ("| rate | factor | peak | RMS (dBFS) |\n|---|---|---|---|\n");

    // Each factor is written before that factor's instances are made.
    for (const int factor : { 1, 4 })
    {
        EXPECT (writeGlobalSettings (factor), "cannot write the global settings");

        for (const double rate : rates)
        {
            // The slowest rows run briefly: their first half is the delay's ramp-in and the fade.
            const auto frames = (std::size_t) (rate * (rate > 200000.0 ? 0.25 : seconds));
            TestHost host;
            Instance instance (library, host);
            if (! instance.ok() || ! instance.activate (rate, blockSize) || ! instance.plugin->start_processing (instance.plugin))
            {
                EXPECT (false, "%g Hz, factor %d: the plug-in did not start", rate, factor);
                continue;
            }

            // A 1 kHz tone, or 0.2 of the rate when that is lower: 200 Hz at 1 kHz. The amplitude
            // of −12 dBFS is about 0.251.
            const double frequency = std::min (1000.0, 0.2 * rate);
            const double amplitude = std::pow (10.0, -12.0 / 20.0);
            AudioBlock block (blockSize, 2, false);
            std::size_t bad = 0;
            double peak = 0.0, sumOfSquares = 0.0;
            std::size_t measured = 0;

            std::thread audio ([&]
            {
                for (std::size_t pos = 0; pos < frames; pos += blockSize)
                {
                    const auto n = (std::uint32_t) std::min<std::size_t> (blockSize, frames - pos);
                    for (std::uint32_t i = 0; i < n; ++i)
                        block.input[0][i] = block.input[1][i] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) (pos + i) / rate));

                    const auto p = block.makeProcess (n, nullptr, nullptr, nullptr);
                    instance.plugin->process (instance.plugin, &p);

                    for (std::uint32_t ch = 0; ch < 2; ++ch)
                        for (std::uint32_t i = 0; i < n; ++i)
                        {
                            const double v = block.out (ch)[i];
                            bad += ! std::isfinite (v) || std::abs (v) > 16.0;
                            if (std::isfinite (v))
                                peak = std::max (peak, std::abs (v));
                            // Only the second half is measured, with both channels pooled.
                            if (pos + i >= frames / 2 && std::isfinite (v))
                            {
                                sumOfSquares += v * v;
                                ++measured;
                            }
                        }
                }
            });
            audio.join();
            instance.plugin->stop_processing (instance.plugin);

            // max (1, …) avoids dividing by zero and 1e-30 keeps the log finite, so silence reads
            // about −300 dB and fails the check below.
            const double rmsDb = 10.0 * std::log10 (sumOfSquares / (double) std::max<std::size_t> (1, measured) + 1e-30);
            // One row of the Markdown table printed above.
            std::printf ("| %.0f | %d | %.3f | %.1f |\n", rate, factor, peak, rmsDb);
            EXPECT (bad == 0, "%g Hz, factor %d: %zu samples not finite or beyond 16", rate, factor, bad);
            EXPECT (rmsDb > -80.0, "%g Hz, factor %d: the output is dead (%.1f dBFS)", rate, factor, rmsDb);
        }
    }

    writeGlobalSettings (1);
    return failures == before;
}
