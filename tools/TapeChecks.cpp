/*
 * Checks how the tape delay plug-in behaves through a test host, each check returning true only if
 * this file's failure count did not grow while it ran. Most checks build a Session: it applies its
 * settings as parameter events, activates and starts processing, then runs stretches of a Stereo
 * signal through process on a separate audio thread, writing the output back over the input. The
 * checks then compare the output with delayed input, burst peaks, finite and bounded values, or
 * allocation counts. Checks that change the factor write it to the global settings before making
 * an instance and write 1 back before returning. The table at the end lists these checks together
 * with the four from RobustnessChecks, under the names a caller selects them by.
 */
#include "tools/TapeChecks.h"
#include "tools/CheckExpect.h"

#include "tools/AllocationCounter.h"
#include "tools/RobustnessChecks.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Failed expectations in this file; each check records it on entry and compares it on return. The
// state fuzz also raises it directly.
int failures = 0;

constexpr double pi = 3.14159265358979323846;

// One parameter setting, found by name through clapIdOf when a Session applies it.
struct Setting
{
    const char* id;
    double value; // as the host sees it, in the parameter's own range
};
using Settings = std::vector<Setting>;

// The tape made transparent and time-exact: no drive, wow, flutter, splices or noise, flat tone,
// the delay free-running, every switch a check does not name in its plain position. The product
// starts from its start-up preset, so every one of these is set.
const Settings cleanTape {
    { "Drive", 0 }, { "Flutter", 0 }, { "Wow", 0 }, { "Tone", 0 }, { "NoiseAmount", 0 }, { "NoiseType", 0 },
    { "Gated", 0 }, { "SpliceDepth", 0 }, { "SplicePitch", 0 }, { "SpliceAmp", 0 }, { "Sync", 0 },
    { "Width", 0 }, { "Feedback", 35 }, { "Mix", 100 }, { "Bypass", 0 }, { "PostDelay", 0 }, { "DelayOn", 1 },
};

// Appends the extras after the clean settings. Session applies them in order, so an extra naming
// an id already in the list wins: clean ({ { "Mix", 0 } }) sends Mix 100 and then Mix 0.
Settings clean (const Settings& extra)
{
    auto all = cleanTape;
    all.insert (all.end(), extra.begin(), extra.end());
    return all;
}

// The free delay time's parameter value for a time in seconds (0.02 to 10 s, skew 0.3).
double timeFor (double seconds) { return std::pow ((seconds - 0.02) / 9.98, 0.3); }

// Two channels of the same length, zero-filled; Session::run overwrites them in place with the
// processed signal.
struct Stereo
{
    explicit Stereo (size_t n) : l (n, 0.0f), r (n, 0.0f) {}
    size_t size() const { return l.size(); }
    std::vector<float> l, r;
};

// A 10 ms Hann-windowed 1 kHz burst at 44.1 kHz: short against the echo spacing, far above the
// loop's 15 Hz high-pass.
constexpr int burstLength = 441;
// 80 ms at 44.1 kHz is 3528 samples, so 4096 leaves the ramp complete before any burst. It also
// keeps burstPeak's 300-sample lead above zero.
constexpr size_t preRoll = 4096; // the delay ramps in from zero over 80 ms after activation

// Adds to what is already there, so bursts may overlap. It writes samples at to at + 440, so the
// vector must hold at least at + 441 samples. The window is zero at both ends, so the burst starts
// and stops without a click.
void addBurst (std::vector<float>& x, size_t at, float amplitude)
{
    for (int i = 0; i < burstLength; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * pi * i / (burstLength - 1));
        x[at + (size_t) i] += amplitude * (float) (window * std::sin (2.0 * pi * 1000.0 * i / 44100.0));
    }
}

// Clamps the upper bound to the vector's size; a window wholly past the end gives 0.
float peakOf (const std::vector<float>& x, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < to && i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// Peak magnitude in the window that holds a burst starting near `start`.
float burstPeak (const std::vector<float>& x, size_t start) { return peakOf (x, start - 300, start + burstLength + 300); }

// One instance at one rate, with its settings made through parameter events before activation,
// so its smoothers start at them.
class Session
{
public:
    // If the instance fails, ok stays false and nothing else is done. Activation succeeds only if
    // both activate and start_processing return true.
    Session (PluginLibrary& library, const Settings& settings, double rateToUse, std::uint32_t maxFramesToUse = 512)
        : instance (library, host), rate (rateToUse), block (maxFramesToUse, 2, false)
    {
        if (! instance.ok())
            return;

        for (const auto& s : settings)
            setParameter (instance, clapIdOf (s.id), s.value);

        ok = instance.activate (rate, maxFramesToUse) && instance.plugin->start_processing (instance.plugin);
    }

    // Only a session that started processing is stopped.
    ~Session()
    {
        if (ok)
            instance.plugin->stop_processing (instance.plugin);
    }

    // Runs samples [from, to) of the signal through process on an audio thread, in blocks of
    // the given sizes (taken in turn); the events go with the first block.
    void run (Stereo& s, size_t from, size_t to, const std::vector<std::uint32_t>& sizes = { 256 },
              const clapabi::clap_event_transport* transport = nullptr, InputEvents* events = nullptr)
    {
        // Each run gets its own thread, joined before returning, so the plug-in always sees
        // process calls from a thread other than the one that made it.
        std::thread audio ([&]
        {
            OutputEvents out;
            size_t k = 0;
            for (size_t pos = from; pos < to; ++k)
            {
                // Block sizes are taken in turn and the last one is cut to what remains. For
                // example, sizes { 256, 77, 512, 1 } over 2000 samples give 256, 77, 512, 1, 256,
                // 77, 512, 1, 256, 52.
                const auto n = (std::uint32_t) std::min<size_t> (sizes[k % sizes.size()], to - pos);
                std::copy (s.l.begin() + (std::ptrdiff_t) pos, s.l.begin() + (std::ptrdiff_t) (pos + n), block.input[0].begin());
                std::copy (s.r.begin() + (std::ptrdiff_t) pos, s.r.begin() + (std::ptrdiff_t) (pos + n), block.input[1].begin());
                out.events.clear();
                // The events go only with the block at from. Output events are gathered each block
                // and cleared before the next.
                const auto p = block.makeProcess (n, transport, pos == from && events != nullptr ? &events->list : nullptr, &out.list);
                // The process call comes before the &&, so it still runs after an earlier failure;
                // processed stays false once any block fails, across runs.
                processed = instance.plugin->process (instance.plugin, &p) == clapabi::processContinue && processed;
                // Output replaces the input in s, so a check that needs the original keeps its own
                // copy before running.
                std::copy (block.out (0), block.out (0) + n, s.l.begin() + (std::ptrdiff_t) pos);
                std::copy (block.out (1), block.out (1) + n, s.r.begin() + (std::ptrdiff_t) pos);
                pos += n;
            }
        });
        audio.join();
    }

    TestHost host;
    Instance instance;
    double rate;
    AudioBlock block;
    bool ok = false, processed = true;
};

// Returns false from the enclosing function, so it only works inside a check returning bool.
#define EXPECT_SESSION(session)                                                   \
    EXPECT ((session).ok, "the instance did not start");                          \
    if (! (session).ok)                                                           \
        return false

//==============================================================================
bool checkMixZero (PluginLibrary& library)
{
    // Each row gives a rate, the latency it must report, and the NoiseAmount.
    const auto before = failures;
    // With noise at half, any leak of the wet path would be heard.
    const struct { double rate; std::uint32_t latency; double noise; } rows[] = {
        // 15 ms of tape transport and the largest oversampler's 60 samples.
        { 44100.0, 722, 0.0 }, { 44100.0, 722, 50.0 }, { 48000.0, 780, 0.0 },
    };

    for (const auto& row : rows)
    {
        // Mix 0 leaves only the dry path. In the second row NoiseAmount 50 puts noise on the wet
        // path, so any leak of it breaks the exact comparison.
        Session session (library, clean ({ { "Mix", 0 }, { "NoiseAmount", row.noise } }), row.rate);
        EXPECT_SESSION (session);

        // The host hears of the whole delay: the dry sound comes out exactly that late.
        const auto* latency = session.instance.ext<clapabi::clap_plugin_latency> (clapabi::extLatency);
        // 722 is 662 samples (15 ms at 44.1 kHz, rounded up) plus 60. 780 is 720 plus 60 at 48
        // kHz.
        EXPECT (latency != nullptr && latency->get (session.instance.plugin) == row.latency, "%g Hz: reported latency is %u, not %u",
                row.rate, latency != nullptr ? latency->get (session.instance.plugin) : 0u, row.latency);

        // One seeded engine, seed 7, makes both the noise and the block sizes, so every run sees
        // the same input.
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        Stereo s (8192);
        for (size_t i = 0; i < s.size(); ++i)
        {
            s.l[i] = noise (random);
            s.r[i] = noise (random);
        }
        // Kept because run overwrites s with the output.
        const Stereo input = s;

        std::vector<std::uint32_t> sizes;
        // 64 block sizes from 1 to 512, cycled by run over the 8192 samples.
        for (int i = 0; i < 64; ++i)
            sizes.push_back (1 + (std::uint32_t) (random() % 512));
        session.run (s, 0, s.size(), sizes);

        size_t mismatches = 0, first = s.size();
        for (size_t i = 0; i < s.size(); ++i)
        {
            // Zeros for the first latency samples, then the input that many samples earlier. The
            // comparison is exact float equality, so any gain or filtering on the dry path fails
            // it.
            const float expectedL = i < row.latency ? 0.0f : input.l[i - row.latency];
            const float expectedR = i < row.latency ? 0.0f : input.r[i - row.latency];
            if (s.l[i] != expectedL || s.r[i] != expectedR)
            {
                first = std::min (first, i);
                ++mismatches;
            }
        }
        EXPECT (session.processed, "process failed");
        EXPECT (mismatches == 0, "%g Hz, noise %g: %zu samples differ from the input %u samples earlier, the first at %zu",
                row.rate, row.noise, mismatches, row.latency, first);
    }
    return failures == before;
}

bool checkBypass (PluginLibrary& library)
{
    const auto before = failures;
    // Bypass is on from before activation, and the delay is set to echo after 0.1 s at 60 %
    // feedback.
    Session session (library, clean ({ { "Feedback", 60 }, { "Time", timeFor (0.1) }, { "Bypass", 1 } }), 44100.0);
    EXPECT_SESSION (session);

    // 4096 samples of pre-roll, then four echo spacings of 4410 samples (0.1 s at 44.1 kHz).
    Stereo s (preRoll + 4 * 4410);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    // 256 samples of noise at the end of the pre-roll; everything else stays silent.
    for (size_t i = preRoll; i < preRoll + 256; ++i)
    {
        s.l[i] = noise (random);
        s.r[i] = noise (random);
    }
    const Stereo input = s;

    // Bypassed: the input, sample for sample, as late as the reported latency.
    const size_t switchOff = preRoll + 1024;
    // Uneven block sizes, including a single sample, while bypassed.
    session.run (s, 0, switchOff, { 256, 77, 512, 1 });
    const auto* latencyExtension = session.instance.ext<clapabi::clap_plugin_latency> (clapabi::extLatency);
    // Read after processing has begun. A missing extension gives 0, which fails the check just
    // below.
    const size_t latency = latencyExtension != nullptr ? latencyExtension->get (session.instance.plugin) : 0;
    EXPECT (latency > 0, "no latency reported");
    size_t mismatches = 0;
    for (size_t i = 0; i < switchOff; ++i)
        mismatches += (s.l[i] != (i < latency ? 0.0f : input.l[i - latency])) + (s.r[i] != (i < latency ? 0.0f : input.r[i - latency]));
    EXPECT (mismatches == 0, "%zu bypassed samples differ from the input", mismatches);

    // Bypass off: the delay kept running underneath, so the echo of the bypassed noise arrives
    // after the 50 ms ramp.
    InputEvents off;
    // Goes with the first block of the second run.
    off.addValue (clapIdOf ("Bypass"), 0.0);
    session.run (s, switchOff, s.size(), { 256 }, nullptr, &off);

    // One delay time after the noise started. The window from 200 before to 600 after allows for
    // the ramp; both channels must peak above 0.1.
    const size_t echo = preRoll + 4410;
    EXPECT (peakOf (s.l, echo - 200, echo + 600) > 0.1f && peakOf (s.r, echo - 200, echo + 600) > 0.1f,
            "no echo after Bypass went off: peaks %f, %f", peakOf (s.l, echo - 200, echo + 600), peakOf (s.r, echo - 200, echo + 600));
    EXPECT (session.processed, "process failed");
    return failures == before;
}

bool checkPingPong (PluginLibrary& library)
{
    const auto before = failures;
    // PostDelay puts the tape after the delay; Width 100 with a 0.1 s Time and 60 % Feedback is
    // expected to alternate echoes between channels.
    Session session (library, clean ({ { "PostDelay", 1 }, { "Width", 100 }, { "Feedback", 60 }, { "Time", timeFor (0.1) } }), 44100.0);
    EXPECT_SESSION (session);

    Stereo s (preRoll + 5 * 4410);
    addBurst (s.l, preRoll, 0.5f);
    addBurst (s.r, preRoll, 0.5f);
    session.run (s, 0, s.size());

    // With the tape after the delay there is no direct sound.
    EXPECT (burstPeak (s.l, preRoll + 662) < 1e-5f && burstPeak (s.r, preRoll + 662) < 1e-5f, "direct sound with the tape after the delay");

    // Echo k sits k · 4410 samples after the burst: odd k on the right, even k on the left. Each
    // must exceed 0.25 · 0.6^(k-1), the burst's 0.5 peak halved for margin and reduced 60 % per
    // pass. For example, k = 3 needs more than 0.09. The other channel must stay below 1e-4 of it,
    // about -80 dB.
    for (int k = 1; k <= 4; ++k)
    {
        const size_t at = preRoll + (size_t) k * 4410;
        const bool right = k % 2 == 1;
        const float heard = burstPeak (right ? s.r : s.l, at);
        const float other = burstPeak (right ? s.l : s.r, at);
        EXPECT (heard > 0.5f * 0.5f * std::pow (0.6f, (float) (k - 1)), "echo %d on the %s: %f", k, right ? "right" : "left", heard);
        EXPECT (other < 1e-4f * heard, "echo %d also on the %s: %f", k, right ? "left" : "right", other);
    }
    return failures == before;
}

bool checkTransportStop (PluginLibrary& library)
{
    const auto before = failures;
    // Only the row that goes from playing to stopped expects the echoes after the change to be
    // cleared; every other row, including the one with no transport, expects them to continue.
    enum State { playing, stopped, noTransport };
    const struct { const char* name; State first, then; bool cleared; } rows[] = {
        { "playing, then stopped", playing, stopped, true },
        { "playing throughout", playing, playing, false },
        { "stopped throughout", stopped, stopped, false },
        { "stopped, then playing", stopped, playing, false },
        { "no transport", noTransport, noTransport, false },
    };

    const auto playingTransport = makeTransport (true, 120.0);
    const auto stoppedTransport = makeTransport (false, 120.0);
    // No transport is passed as a null pointer, so process sees none at all.
    const auto transportOf = [&] (State state) -> const clapabi::clap_event_transport*
    {
        return state == playing ? &playingTransport : state == stopped ? &stoppedTransport : nullptr;
    };

    for (const auto& row : rows)
    {
        Session session (library, clean ({ { "Feedback", 60 }, { "Time", timeFor (0.1) } }), 44100.0);
        EXPECT_SESSION (session);

        Stereo s (preRoll + 4 * 4410);
        addBurst (s.l, preRoll, 0.5f);
        addBurst (s.r, preRoll, 0.5f);

        // The transport changes between the first echo and the second.
        const size_t change = preRoll + 4410 + 1500;
        session.run (s, 0, change, { 256 }, transportOf (row.first));
        session.run (s, change, s.size(), { 256 }, transportOf (row.then));

        // The first echo, before the change, must be heard on the left in every row.
        EXPECT (burstPeak (s.l, preRoll + 4410) > 0.4f, "%s: first echo %f", row.name, burstPeak (s.l, preRoll + 4410));
        for (int k = 2; k <= 3; ++k)
        {
            const size_t at = preRoll + (size_t) k * 4410;
            // The louder of the two channels. Cleared rows need it below 1e-6 (-120 dB); the
            // others need the same floor as ping-pong, 0.25 · 0.6^(k-1).
            const float echo = std::max (burstPeak (s.l, at), burstPeak (s.r, at));
            if (row.cleared)
                EXPECT (echo < 1e-6f, "%s: echo %d still heard (%g)", row.name, k, (double) echo);
            else
                EXPECT (echo > 0.5f * 0.5f * std::pow (0.6f, (float) (k - 1)), "%s: echo %d lost (%g)", row.name, k, (double) echo);
        }
    }
    return failures == before;
}

bool checkRandomAutomation (PluginLibrary& library)
{
    const auto before = failures;
    // Each row pairs a rate with a factor; the factor is written to the global settings before the
    // row's instance is made.
    const struct { double rate; int factor; } rows[] = { { 44100.0, 1 }, { 48000.0, 2 }, { 96000.0, 4 }, { 192000.0, 2 } };
    constexpr std::uint32_t maxFrames = 4096;

    for (const auto& row : rows)
    {
        EXPECT (writeGlobalSettings (row.factor), "cannot write the global settings");
        // No settings, so the instance starts from its start-up preset.
        Session session (library, {}, row.rate, maxFrames);
        EXPECT_SESSION (session);

        const auto infos = parameterInfosOf (session.instance);
        // The rate seeds the engine, so each row repeats exactly from run to run yet differs from
        // the other rows.
        std::mt19937 random ((std::uint32_t) row.rate);
        const auto uniform = [&] { return std::uniform_real_distribution<double> (0.0, 1.0) (random); };
        const auto below = [&] (std::uint32_t n) { return n == 0 ? 0u : (std::uint32_t) (random() % n); };

        // Full-scale noise and square-ish extremes, then silence.
        const auto loud = (size_t) (0.3 * row.rate), total = loud + (size_t) (0.3 * row.rate);
        Stereo s (total);
        for (size_t i = 0; i < loud; ++i)
        {
            s.l[i] = (float) (2.0 * uniform() - 1.0);
            // The right channel jumps at random between +1 and -1, the largest steps a full-scale
            // input allows.
            s.r[i] = below (2) == 0 ? 1.0f : -1.0f;
        }

        // Used on alternate blocks with the session's own block.
        AudioBlock inPlace (maxFrames, 2, true);
        size_t nonFinite = 0, denormal = 0, firstBad = total;
        float loudPeak = 0.0f;
        bool processed = true;

        std::thread audio ([&]
        {
            auto transport = makeTransport (true, 120.0);
            InputEvents events;
            OutputEvents out;

            for (size_t pos = 0, k = 0; pos < total; ++k)
            {
                // Now and then an empty block.
                const auto n = below (20) == 0 ? 0u : (std::uint32_t) std::min<size_t> (1 + below (maxFrames), total - pos);

                events.clear();
                std::vector<std::uint32_t> times;
                // Zero to three events per block, their times sorted so they never decrease
                // through the list.
                for (auto e = below (4); e > 0; --e)
                    times.push_back (below (std::max (1u, n)));
                std::sort (times.begin(), times.end());
                for (const auto time : times)
                {
                    const auto& info = infos[below ((std::uint32_t) infos.size())];
                    const auto span = info.max_value - info.min_value;
                    // One event in ten lies a whole span outside the range. For a 0 to 100
                    // parameter, that is -100 or 200.
                    auto v = below (10) == 0 ? (below (2) == 0 ? info.min_value - span : info.max_value + span)
                                             : info.min_value + uniform() * span;
                    if ((info.flags & clapabi::paramIsStepped) != 0)
                        v = std::round (v);
                    events.addValue (info.id, v, time);
                }

                // One block in ten toggles playing, and one in ten sets a tempo from 40 to 240.
                if (below (10) == 0)
                    transport.flags ^= clapabi::transportIsPlaying;
                if (below (10) == 0)
                    transport.tempo = 40.0 + 200.0 * uniform();

                // Even blocks use separate buffers, odd blocks the in-place block, so the plug-in
                // sees the layout change under way.
                auto& block = (k % 2) == 0 ? session.block : inPlace;
                std::copy (s.l.begin() + (std::ptrdiff_t) pos, s.l.begin() + (std::ptrdiff_t) (pos + n), block.input[0].begin());
                std::copy (s.r.begin() + (std::ptrdiff_t) pos, s.r.begin() + (std::ptrdiff_t) (pos + n), block.input[1].begin());
                out.events.clear();
                const auto p = block.makeProcess (n, &transport, &events.list, &out.list);
                processed = session.instance.plugin->process (session.instance.plugin, &p) == clapabi::processContinue && processed;

                for (std::uint32_t i = 0; i < n; ++i)
                {
                    for (std::uint32_t ch = 0; ch < 2; ++ch)
                    {
                        const auto v = block.out (ch)[i];
                        const bool badValue = ! std::isfinite (v);
                        // Subnormals count only in the silent half, where the output decays toward
                        // zero.
                        const bool badDenormal = pos + i >= loud && std::fpclassify (v) == FP_SUBNORMAL;
                        nonFinite += badValue;
                        // The peak comes only from the loud half, so the check below shows the
                        // plug-in was not silent while driven.
                        if (pos + i < loud && ! badValue)
                            loudPeak = std::max (loudPeak, std::abs (v));
                        denormal += badDenormal;
                        if (badValue || badDenormal)
                            firstBad = std::min (firstBad, pos + i);
                    }
                }
                pos += n;
            }
        });
        audio.join();

        EXPECT (processed, "%g Hz, factor %d: process failed", row.rate, row.factor);
        EXPECT (nonFinite == 0, "%g Hz, factor %d: %zu samples not finite, the first at %zu", row.rate, row.factor, nonFinite, firstBad);
        EXPECT (loudPeak > 0.01f, "%g Hz, factor %d: nothing heard (peak %f)", row.rate, row.factor, loudPeak);
        EXPECT (denormal == 0, "%g Hz, factor %d: %zu denormal samples after silence, the first at %zu", row.rate, row.factor, denormal, firstBad);
    }

    // The factor goes back to 1 for the checks that follow.
    writeGlobalSettings (1);
    return failures == before;
}

bool checkChainAllocations (PluginLibrary& library)
{
    const auto before = failures;

    // Each factor is written to the global settings before its session is made.
    for (const int factor : { 1, 2, 4 })
    {
        EXPECT (writeGlobalSettings (factor), "cannot write the global settings");
        constexpr std::uint32_t maxFrames = 4096;
        Session session (library, {}, 48000.0, maxFrames);
        EXPECT_SESSION (session);

        const auto infos = parameterInfosOf (session.instance);
        AudioBlock inPlace (maxFrames, 2, true), monoOut (maxFrames, 1, false);
        std::int64_t counted = 0, selfTest = 0;

        std::thread audio ([&]
        {
            // The counter must see an allocation made while watching, or a zero proves nothing.
            selfTest = AllocationCounter::countOneAllocation();

            InputEvents events;
            OutputEvents out;
            auto transport = makeTransport (true, 120.0);
            std::uint64_t phase = 0;

            AllocationCounter::reset();
            AllocationCounter::watchThisThread (true);

            for (int i = 0; i < 300; ++i)
            {
                // Every parameter in turn to its minimum, middle and maximum: noise types,
                // PostDelay, bypass, sync and the splices all change under way.
                events.clear();
                // Parameter (3i + e) modulo the count: the list is walked three at a time. The
                // value is min, middle or max by (i / 7 + e) % 3. For i = 0, parameters 0, 1 and 2
                // get min, middle and max; for i = 7, parameters 21, 22 and 23 get middle, max and
                // min.
                for (int e = 0; e < 3; ++e)
                {
                    const auto& info = infos[(size_t) (3 * i + e) % infos.size()];
                    auto v = info.min_value + (info.max_value - info.min_value) * ((i / 7 + e) % 3) / 2.0;
                    if ((info.flags & clapabi::paramIsStepped) != 0)
                        v = std::round (v);
                    events.addValue (info.id, v);
                }

                if (i % 40 == 0)
                    transport.flags ^= clapabi::transportIsPlaying;

                // Rotates through separate stereo buffers, in-place buffers and a block with one
                // output channel.
                auto& block = i % 3 == 0 ? session.block : i % 3 == 1 ? inPlace : monoOut;
                // 1 + 397i modulo 4096: 1, 398, 795 and so on, so nearly every block length
                // differs.
                const auto frames = (std::uint32_t) (1 + (i * 397) % (int) maxFrames);
                // The phase runs on across blocks, so the 220 Hz and 330 Hz inputs never jump.
                for (std::uint32_t f = 0; f < frames; ++f, ++phase)
                {
                    block.input[0][f] = (float) (0.8 * std::sin (2.0 * pi * 220.0 * (double) phase / 48000.0));
                    block.input[1][f] = (float) (0.5 * std::sin (2.0 * pi * 330.0 * (double) phase / 48000.0));
                }
                out.events.clear();
                const auto p = block.makeProcess (frames, &transport, &events.list, &out.list);
                session.instance.plugin->process (session.instance.plugin, &p);
            }

            AllocationCounter::watchThisThread (false);
            // Read after watching stops; the main thread reads it only after the join.
            counted = AllocationCounter::count();
        });
        audio.join();

        EXPECT (selfTest == 1, "the allocation counter does not work (%lld)", (long long) selfTest);
        EXPECT (counted == 0, "factor %d: %lld allocations on the audio thread", factor, (long long) counted);
    }

    writeGlobalSettings (1);
    return failures == before;
}

//==============================================================================
// A host state stream over bytes in memory, read in pieces of varying size.
struct ByteStream
{
    // The whole stream: what saves write and what loads read.
    std::vector<char> bytes;
    std::size_t readPosition = 0;
    // The most bytes one read hands out. The state fuzz sets it per block so loads see short
    // reads.
    std::size_t chunk = 4096;

    // Each read returns the smallest of the request, the chunk and what is left, and returns 0 at
    // the end. For example, chunk 3 with 10 bytes left gives reads of 3, 3, 3, 1, then 0.
    clapabi::clap_istream in { this, [] (const clapabi::clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t
    {
        auto& self = *static_cast<ByteStream*> (s->ctx);
        const auto n = std::min<std::uint64_t> ({ size, self.chunk, self.bytes.size() - self.readPosition });
        if (n > 0)
            std::memcpy (buffer, self.bytes.data() + self.readPosition, n);
        self.readPosition += n;
        return (std::int64_t) n;
    } };

    // Appends everything written and reports the full size as written.
    clapabi::clap_ostream out { this, [] (const clapabi::clap_ostream* s, const void* buffer, std::uint64_t size) -> std::int64_t
    {
        auto& self = *static_cast<ByteStream*> (s->ctx);
        self.bytes.insert (self.bytes.end(), static_cast<const char*> (buffer), static_cast<const char*> (buffer) + size);
        return (std::int64_t) size;
    } };
};

// Builds a block of the four-byte magic, the text length as four bytes (least significant first),
// the text, and a zero byte, 9 + length bytes in all. A 300-character text gets length bytes 0x2C,
// 0x01, 0, 0.
std::vector<char> stateBlockOf (const std::string& text)
{
    std::vector<char> block = { 'V', 'C', '2', '!' };
    const auto length = (std::uint32_t) text.size();
    for (int i = 0; i < 4; ++i)
        block.push_back ((char) (length >> (8 * i)));
    block.insert (block.end(), text.begin(), text.end());
    block.push_back (0);
    return block;
}

// Not-a-number, infinities, overflowing and tiny numbers, empty and malformed numbers, and a
// non-ASCII character, each placed into a value attribute.
const char* const hostileValues[] = {
    "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e999", "-1e999", "1e39", "-1e39", "1e308", "4.9e-324",
    "", " ", "abc", "0x10", "--5", "+", "1e", "99999999999999999999999999", "-0", "0.5.5", "1,5", "\xc3\xa9",
};

// Markup fragments, entities, comments, CDATA, doctype and entity declarations, parameter elements
// with missing or odd attributes, line endings, and valid and invalid UTF-8 sequences, each
// inserted into the text.
const char* const markupPieces[] = {
    "<", ">", "/>", "</", "&", "&#x", "&#", "&amp;", "&lt;", "&#0;", "&#xFFFFFFFF;", ";", "\"", "'", "=", "<!--", "-->",
    "<![CDATA[", "]]>", "<?", "?>", "<!DOCTYPE a [<!ENTITY e \"ee\">]>", "<!ENTITY", "<!doctype", "<a>", "</a>",
    "<PARAM id=\"Drive\" value=\"nan\"/>", "<PARAM id=\"Mix\"/>", "<PARAM/>", "<PARAM id=\"\" value=\"1\"/>",
    "<Parameters>", "</Parameters>", "text", "\r\n", "\t", "\xf0\x9f\x8e\x9b", "\xff", "\xc3", "\xed\xa0\x80",
};

// Random blocks and edits of our own block, seeded: the same inputs on every run.
class StateFuzzer
{
public:
    // A given seed yields the same sequence of blocks on every run.
    explicit StateFuzzer (std::uint32_t seed) : random (seed) {}

    // Six-way pick in which the default takes both 4 and 5, so a third of the blocks are edited
    // texts wrapped with a correct header and length.
    std::vector<char> next (const std::vector<char>& own, const std::string& ownText)
    {
        switch (below (6))
        {
            case 0: // random bytes, sometimes behind a valid header
            {
                // 0 to 79 random bytes. Half of those with at least 8 bytes get the magic and a
                // length below 100, copied in the machine's native byte order.
                std::vector<char> block (below (80));
                for (auto& b : block)
                    b = (char) below (256);
                if (block.size() >= 8 && below (2) == 0)
                {
                    std::memcpy (block.data(), "VC2!", 4);
                    const auto length = (std::uint32_t) below (100);
                    std::memcpy (block.data() + 4, &length, 4);
                }
                return block;
            }
            case 1: // flipped bytes anywhere in our own block
            {
                auto block = own;
                // Flips 1 to 8 bytes with a nonzero XOR, so each chosen byte changes, though a
                // byte chosen twice may flip back.
                for (auto i = 1 + below (8); i > 0; --i)
                    block[below ((std::uint32_t) block.size())] ^= (char) (1 + below (255));
                return block;
            }
            case 2: // cut short
                // Cuts the block to between 0 and size − 1 bytes, so it is always shorter than our
                // own.
                return std::vector<char> (own.begin(), own.begin() + (std::ptrdiff_t) below ((std::uint32_t) own.size()));
            case 3: // another length field
            {
                auto block = own;
                // Half the time any 32-bit value, otherwise a value below twice the block's size.
                // The body is left unchanged.
                const auto length = below (2) == 0 ? (std::uint32_t) random() : below ((std::uint32_t) own.size() * 2);
                std::memcpy (block.data() + 4, &length, 4);
                return block;
            }
            default:
                return stateBlockOf (mutateText (ownText));
        }
    }

private:
    std::uint32_t below (std::uint32_t n) { return n == 0 ? 0 : (std::uint32_t) (random() % n); }

    template <size_t size>
    std::string pick (const char* const (&table)[size]) { return table[below ((std::uint32_t) size)]; }

    static void replaceAll (std::string& text, const std::string& from, const std::string& to)
    {
        // Searching resumes after the inserted text, so a replacement that contains the searched
        // text is not matched again. Replacing "<Parameters>" with text that begins with
        // "<Parameters>" would otherwise never end.
        for (auto at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
            text.replace (at, from.size(), to);
    }

    // Edits that keep much of the structure, so the reader's deeper paths are reached.
    std::string mutateText (std::string text)
    {
        // One to four edits, each at a random position `at`, which is 0 for an empty text.
        for (auto edits = 1 + below (4); edits > 0; --edits)
        {
            const auto length = (std::uint32_t) text.size();
            const auto at = (size_t) below (std::max (1u, length));

            switch (below (8))
            {
                case 0: // a hostile number in place of a value
                {
                    // Searches from a random point for the next value attribute and replaces
                    // everything up to its closing quote.
                    const auto value = text.find ("value=\"", below (std::max (1u, length)));
                    if (value != std::string::npos)
                    {
                        const auto start = value + 7, end = text.find ('"', start);
                        if (end != std::string::npos)
                            text.replace (start, end - start, pick (hostileValues));
                    }
                    break;
                }
                // Erases 1 to 8 characters at the position.
                case 1: if (at < text.size()) text.erase (at, 1 + below (8)); break;
                case 2: text.insert (std::min (at, text.size()), pick (markupPieces)); break;
                // Replaces one character with a printable ASCII character from 32 to 126.
                case 3: if (at < text.size()) text[at] = (char) (32 + below (95)); break;
                case 4: text.resize (std::min (at, text.size())); break;
                // Renames the root tag to its lowercase form or a shorter name.
                case 5: replaceAll (text, "VellomarSettings", below (2) == 0 ? "vellomarsettings" : "VellomarSetting"); break;
                // Either turns value attributes into an unknown attribute or adds a Tone parameter
                // of 1e30 right after the parameters tag.
                case 6: replaceAll (text, below (2) == 0 ? " value=\"" : "<Parameters>",
                                    below (2) == 0 ? " x=\"" : "<Parameters><PARAM id=\"Tone\" value=\"1e30\"/>"); break;
                default:
                {
                    // Opens 1 to 60 nested elements and closes anywhere from none to all of them.
                    const auto depth = 1 + below (60);
                    std::string nest;
                    for (std::uint32_t i = 0; i < depth; ++i) nest += "<a>";
                    for (auto i = below (depth + 1); i > 0; --i) nest += "</a>";
                    text.insert (std::min (at, text.size()), nest);
                    break;
                }
            }
        }
        return text;
    }

    std::mt19937 random;
};

// Only a block with the magic and the state tag somewhere in it can be applied; the others are
// refused without the load's waits.
bool couldBeApplied (const std::vector<char>& block)
{
    // More than 8 bytes means the header plus at least one byte of body.
    if (block.size() <= 8 || std::memcmp (block.data(), "VC2!", 4) != 0)
        return false;

    // The body is lowercased, so the tag match ignores case.
    std::string lower (block.begin() + 8, block.end());
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (char c) { return (char) std::tolower ((unsigned char) c); });
    return lower.find ("vellomarsettings") != std::string::npos;
}

// Renames every state tag in the block (same length, so the length field still holds): the
// reader parses it all the same and then refuses it for its tag, without the load's waits.
void renameStateTags (std::vector<char>& block)
{
    // Each occurrence after the header, in any case, gets its last letter changed to 'z'. The
    // block keeps its length, so the length field stays as it was.
    static const std::string tag = "vellomarsettings";
    for (std::size_t i = 8; i + tag.size() <= block.size(); ++i)
    {
        std::size_t k = 0;
        while (k < tag.size() && std::tolower ((unsigned char) block[i + k]) == tag[k])
            ++k;
        if (k == tag.size())
            block[i + tag.size() - 1] = 'z';
    }
}

// The descriptor for messages that must reach the real standard error while descriptor 2 points at
// the capture file; 2 at other times.
std::atomic<int> visibleStderr { 2 };
// Steady-clock seconds at which the current load began; 0 while no load is running.
std::atomic<double> loadStartedAt { 0.0 };
// The index of the block being loaded, for the watchdog's message.
std::atomic<int> loadIndex { -1 };

double secondsNow()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool checkStateFuzz (PluginLibrary& library)
{
    const auto before = failures;
    constexpr int numberOfBlocks = 10000;
    // Every applied block fades out and in and waits 90 ms on purpose, so only this many are
    // applied; later blocks that could be applied have their state tag renamed, so the reader
    // still parses them but refuses them.
    constexpr int maximumApplied = 100;
    constexpr double hangSeconds = 20.0;

    Session session (library, {}, 48000.0, 256);
    EXPECT_SESSION (session);

    const auto* state = session.instance.ext<clapabi::clap_plugin_state> (clapabi::extState);
    EXPECT (state != nullptr, "no clap.state");
    if (state == nullptr)
        return false;

    ByteStream saved;
    // More than 9 bytes means the header, the final byte and at least one byte of text.
    EXPECT (state->save (session.instance.plugin, &saved.out) && saved.bytes.size() > 9, "save");
    if (saved.bytes.size() <= 9)
        return false;
    const auto own = saved.bytes;
    // The text between the 8-byte header and the final byte, in the form stateBlockOf wraps again.
    const std::string ownText (own.begin() + 8, own.end() - 1);
    const auto infos = parameterInfosOf (session.instance);
    const auto* params = session.instance.ext<clapabi::clap_plugin_params> (clapabi::extParams);

    // JUCE's debug name checks on hostile markup print to stderr; catch them and sort them.
    std::fflush (stderr);
    // Flushes, keeps a copy of descriptor 2, then points descriptor 2 at a temporary file, so
    // writes to standard error from this point on are captured.
    const int savedStderr = dup (2);
    std::FILE* captured = std::tmpfile();
    dup2 (fileno (captured), 2);
    visibleStderr = savedStderr;

    std::atomic<bool> done { false };
    // Polls every 100 ms. A load running past 20 s is reported on the visible descriptor and ends
    // the process through _exit, since a load that never returns cannot be joined.
    std::thread watchdog ([&]
    {
        while (! done)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const auto started = loadStartedAt.load();
            if (started > 0.0 && secondsNow() - started > hangSeconds)
            {
                dprintf (visibleStderr, "FAILED: state block %d has not loaded after %.0f s\n", loadIndex.load(), hangSeconds);
                _exit (1);
            }
        }
    });

    StateFuzzer fuzzer (0x5eed1e55u);
    int applied = 0, refused = 0, renamed = 0, badAudio = 0, badValues = 0, firstBad = -1;
    double phase = 0.0;
    const auto start = secondsNow();

    // Two 256-sample blocks of sines 1 radian apart, then every parameter's value must be finite
    // and within its range. firstBad keeps the index of the first block after which anything
    // failed.
    const auto processAndCheck = [&] (int index)
    {
        for (int b = 0; b < 2; ++b)
        {
            for (std::uint32_t i = 0; i < 256; ++i, phase += 0.05)
            {
                session.block.input[0][i] = 0.5f * (float) std::sin (phase);
                session.block.input[1][i] = 0.5f * (float) std::sin (phase + 1.0);
            }
            const auto p = session.block.makeProcess (256, nullptr, nullptr, nullptr);
            session.instance.plugin->process (session.instance.plugin, &p);
            for (std::uint32_t ch = 0; ch < 2; ++ch)
                for (std::uint32_t i = 0; i < 256; ++i)
                    if (! std::isfinite (session.block.out (ch)[i]))
                    {
                        ++badAudio;
                        firstBad = firstBad < 0 ? index : firstBad;
                    }
        }

        for (const auto& info : infos)
        {
            double v = std::nan ("");
            params->get_value (session.instance.plugin, info.id, &v);
            if (! (std::isfinite (v) && v >= info.min_value && v <= info.max_value))
            {
                ++badValues;
                firstBad = firstBad < 0 ? index : firstBad;
            }
        }
    };

    for (int n = 0; n < numberOfBlocks; ++n)
    {
        ByteStream stream;
        stream.bytes = fuzzer.next (own, ownText);
        // Block 0 is read one byte at a time; block 4999 in pieces of 5000 bytes. Later blocks
        // start the cycle again.
        stream.chunk = 1 + (std::size_t) n % 5000;
        const bool applicable = couldBeApplied (stream.bytes);
        // Decided before the renaming, so a block renamed because the limit is reached counts as
        // one that must not apply.
        const bool mayApply = applicable && applied < maximumApplied;

        if (applicable && applied >= maximumApplied)
        {
            renameStateTags (stream.bytes);
            ++renamed;
        }

        // Set just before the load and cleared after it, so the watchdog times only the load.
        loadIndex = n;
        loadStartedAt = secondsNow();
        const bool accepted = state->load (session.instance.plugin, &stream.in);
        loadStartedAt = 0.0;

        applied += accepted ? 1 : 0;
        refused += accepted ? 0 : 1;

        // Counted directly and printed on the visible descriptor, because standard error is being
        // captured.
        if (accepted && ! mayApply)
        {
            ++failures;
            dprintf (visibleStderr, "FAILED: state block %d was accepted without the state tag\n", n);
        }

        // After every accepted load and every 50th block otherwise, so refused blocks are
        // spot-checked.
        if (accepted || n % 50 == 0)
            processAndCheck (n);
    }

    // The watchdog stops before standard error is restored, so none of its messages are lost.
    done = true;
    watchdog.join();

    // Flushes the captured output, points descriptor 2 back at the kept copy and closes that copy.
    std::fflush (stderr);
    dup2 (savedStderr, 2);
    close (savedStderr);
    visibleStderr = 2;

    std::rewind (captured);
    std::set<std::string> expected;
    char line[4096];
    while (std::fgets (line, sizeof (line), captured) != nullptr)
    {
        const std::string text (line);
        // Lines from the two JUCE XML sources count as expected. Their last word, without the line
        // ending, goes into a set so each location prints once.
        const bool xmlNameCheck = text.find ("juce_XmlElement.cpp") != std::string::npos || text.find ("juce_XmlDocument.cpp") != std::string::npos;

        if (xmlNameCheck)
            expected.insert (text.substr (text.rfind (' ') + 1, text.find_last_not_of ("\r\n") - text.rfind (' ')));
        else
        {
            // Any other line counts as a failure if it contains "Assertion".
            std::fputs (line, stderr); // anything else is reported as it came
            if (text.find ("Assertion") != std::string::npos)
                ++failures;
        }
    }
    std::fclose (captured);

    for (const auto& where : expected)
        std::printf ("expected XML name check at %s\n", where.c_str());

    EXPECT (badAudio == 0, "%d output samples not finite, the first after block %d", badAudio, firstBad);
    EXPECT (badValues == 0, "%d parameter values not finite or out of range, the first after block %d", badValues, firstBad);
    // Exactly the limit must be applied, proving enough edited texts got through the reader.
    EXPECT (applied == maximumApplied, "only %d blocks applied: the edits should reach the reader's deeper paths", applied);
    // More than a quarter of the 10000 blocks, that is over 2500, must be refused.
    EXPECT (refused > numberOfBlocks / 4, "only %d blocks refused", refused);
    std::printf ("state blocks: %d, applied %d, refused %d (%d of them with the state tag renamed), %.1f s\n",
                 numberOfBlocks, applied, refused, renamed, secondsNow() - start);
    return failures == before;
}

// Each check under the name it is selected by; the last four are defined in RobustnessChecks.
const TapeCheck tapeChecks[] = {
    { "mix-zero", checkMixZero },
    { "bypass-on", checkBypass },
    { "ping-pong", checkPingPong },
    { "transport-stop", checkTransportStop },
    { "random-automation", checkRandomAutomation },
    { "chain-allocations", checkChainAllocations },
    { "state-fuzz", checkStateFuzz },
    { "text-round-trip", checkTextRoundTrip },
    { "tail", checkTail },
    { "fuzz", checkFuzz },
    { "rate-table", checkRateTable },
};
} // namespace

// The table as a range, from its first entry to one past its last.
const TapeCheck* tapeChecksBegin() { return std::begin (tapeChecks); }
const TapeCheck* tapeChecksEnd() { return std::end (tapeChecks); }
