// Runs the tape's sound-quality grid through the processor and prints the tables: latching over
// factor, drive, frequency and level; DC after a tone; silence; the signal-to-image ratio; the
// small-signal response. The suite runs a small part of it; this runs all (Release: a minute).
#include "common/TapeQuality.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace TapeQuality;

namespace
{
// Both lengths are in samples at TapeQuality's rate; tone() measures the half second that follows
// the skipped first one.
constexpr int skip = (int) (0.5 * rate);            // the first 0.5 s are discarded
constexpr int analysed = (int) (0.5 * rate);        // a whole number of cycles of every even frequency

// The outcome of one tone through the processor.
struct ToneResult
{
    double dcDb, levelDb; // DC while the tone plays; tone level against the healthy one
    // Example: DC at -55 dBFS, or a tone 3.5 dB below the healthy level, each counts as latched.
    bool latched() const { return dcDb > -60.0 || std::abs (levelDb) > 3.0; }
};

ToneResult tone (int factor, float drive, double frequency, double levelDb)
{
    // One second is rendered, so the window from 0.5 s to 1.0 s ends exactly at the render's end.
    const auto y = render ({ factor, drive, {}, 1.0, sine (frequency, levelDb) });
    const double level = toneAmplitude (y, skip, skip + analysed, frequency);
    // The level is in dB relative to the amplitude TapeQuality expects for the same factor, drive,
    // frequency and level.
    return { toDb (std::abs (meanOf (y, skip, skip + analysed))),
             toDb (level) - toDb (expectedToneAmplitude (factor, drive, frequency, levelDb)) };
}

// One row per factor and drive, 3 x 4 rows in all. Each row's count is out of the 10 x 5 = 50
// cells.
void latchGrid (bool listCells)
{
    const double frequencies[] = { 1000, 3000, 5000, 7000, 9000, 11000, 13000, 15000, 17000, 20000 };
    const double levels[] = { -24, -18, -12, -6, 0 };
    std::printf ("## Latching: sine 1-20 kHz at -24..0 dBFS (10 frequencies x 5 levels per row)\n\n");
    std::printf ("| factor | Drive | latched | worst DC while playing (dBFS) | worst tone level vs healthy (dB) |\n|---|---|---|---|---|\n");
    for (int factor : { 1, 2, 4 })
        for (float drive : { 0.0f, 30.0f, 80.0f, 100.0f })
        {
            int latched = 0;
            // worstDc starts far below any measurable level. worstLevel keeps the sign of the
            // largest deviation.
            double worstDc = -400.0, worstLevel = 0.0;
            for (double f : frequencies)
                for (double l : levels)
                {
                    const auto r = tone (factor, drive, f, l);
                    latched += r.latched() ? 1 : 0;
                    // With listCells set, every latched cell is printed before its row's summary.
                    if (listCells && r.latched())
                        std::printf ("latched: %dx, Drive %.0f, %.0f Hz at %.0f dBFS: DC %.1f dBFS, tone %+.2f dB\n", factor, (double) drive, f, l, r.dcDb, r.levelDb);
                    worstDc = std::max (worstDc, r.dcDb);
                    if (std::abs (r.levelDb) > std::abs (worstLevel))
                        worstLevel = r.levelDb;
                }
            std::printf ("| %d | %.0f | %d / 50 | %.1f | %+.2f |\n", factor, (double) drive, latched, worstDc, worstLevel);
            std::fflush (stdout);
        }
    std::printf ("\n");
}

// A fixed list of settings and inputs, printed one row each, then two single measurements.
void issueRows()
{
    std::printf ("## The reported cases\n\n| setting | input | DC while playing (dBFS) | tone vs healthy (dB) |\n|---|---|---|---|\n");
    struct Row { int factor; float drive; double frequency, level; };
    const Row rows[] = { { 2, 30, 7000, 0 }, { 2, 30, 11000, -6 }, { 4, 30, 13000, 0 }, { 2, 80, 9000, -12 }, { 2, 100, 13000, -18 },
                         { 2, 100, 20000, 0 }, { 4, 100, 20000, 0 }, { 1, 100, 20000, 0 } };
    for (const auto& r : rows)
    {
        const auto t = tone (r.factor, r.drive, r.frequency, r.level);
        std::printf ("| Drive %.0f, %dx | %.0f kHz at %.0f dBFS | %.1f | %+.2f |\n", (double) r.drive, r.factor, r.frequency / 1000.0, r.level, t.dcDb, t.levelDb);
    }
    std::printf ("\n");

    {
        // 1.5 s of band noise at Drive 80 and 2x. Its RMS is measured below 5, 10 and 20 Hz, and
        // below 24 kHz, which serves as the whole band.
        const auto y = render ({ 2, 80.0f, {}, 1.5, bandNoise (1000.0, 20000.0, -12.0, 7) });
        std::printf ("Band noise 1-20 kHz at -12 dBFS RMS, Drive 80, 2x: %.1f dBFS RMS below 20 Hz (%.1f below 5 Hz, %.1f below 10 Hz; %.1f dBFS RMS in all)\n\n",
                     toDb (rmsBelow (y, skip, 20.0)), toDb (rmsBelow (y, skip, 5.0)), toDb (rmsBelow (y, skip, 10.0)), toDb (rmsBelow (y, skip, 24000.0)));
    }

    {
        const auto y = render ({ 1, 80.0f, {}, 1.0, sine (5000.0, -6.0) });
        const double toneDb = toDb (toneAmplitude (y, skip, skip + analysed, 5000.0));
        // The 1 kHz line is measured in the same window as the 5 kHz tone and printed relative to
        // it.
        const double lineDb = toDb (toneAmplitude (y, skip, skip + analysed, 1000.0));
        std::printf ("Drive 80, 1x, 5 kHz at -6 dBFS: the 1 kHz line %.1f dB against the tone\n\n", lineDb - toneDb);
    }
}

// For each factor and drive, DC and peak at fixed times after a 0.5 s tone ends.
void dcAfterTone()
{
    std::printf ("## DC after a 1 kHz tone at 0 dBFS stops (0.5 s of tone)\n\n| factor | Drive | DC 0.1 s after (dBFS) | DC 1 s after | peak 1-1.1 s after | DC 2.5 s after |\n|---|---|---|---|---|---|\n");
    for (int factor : { 1, 2, 4 })
        for (float drive : { 30.0f, 80.0f, 100.0f })
        {
            // 3.1 s is the shortest render that covers the last window, from 3.0 s to 3.1 s.
            const auto y = render ({ factor, drive, {}, 3.1, sine (1000.0, 0.0, 0.5) });
            const int stop = (int) (0.5 * rate), window = (int) (0.1 * rate);
            // Each reading is a 0.1 s window starting the given time after the tone stops.
            auto dcAt = [&] (double after) { const int s = stop + (int) (after * rate); return toDb (std::abs (meanOf (y, s, s + window))); };
            std::printf ("| %d | %.0f | %.1f | %.1f | %.1f | %.1f |\n", factor, (double) drive, dcAt (0.1), dcAt (1.0),
                         toDb (peakOf (y, stop + (int) rate, stop + (int) rate + window)), dcAt (2.5));
        }
    std::printf ("\n");
}

// Silence through the processor, with the feedback loop off and on. The level, DC and share of
// exact zeros are read from 2 s to 3 s.
void silenceTable()
{
    std::printf ("## Silence in (NoiseAmount 0)\n\n| factor | feedback | peak 2-3 s (dBFS) | DC 2-3 s (dBFS) | exact zeros 2-3 s |\n|---|---|---|---|---|\n");
    for (int factor : { 1, 2, 4 })
        for (bool feedback : { false, true })
        {
            Render r { factor, 30.0f, {}, 3.0, silence() };
            if (feedback)
                r.extra = { { "DelayOn", 1.0f }, { "Feedback", 35.0f } };
            else
                r.extra = { { "Feedback", 0.0f } };
            const auto y = render (r);
            const int from = (int) (2.0 * rate), to = (int) (3.0 * rate);
            // The share of output samples that are exactly zero in the window.
            const auto zeros = std::count (y.begin() + from, y.begin() + to, 0.0f);
            std::printf ("| %d | %s | %.1f | %.1f | %.0f %% |\n", factor, feedback ? "35, delay on" : "0", toDb (peakOf (y, from, to)),
                         toDb (std::abs (meanOf (y, from, to))), 100.0 * (double) zeros / (to - from));
        }

    // The same window after a loud tone, with the delay looping.
    std::printf ("\nAfter a 1 kHz tone at 0 dBFS (0.5 s), Drive 80, delay on, Feedback 35:\n\n| factor | peak 2-3 s (dBFS) | DC 2-3 s (dBFS) |\n|---|---|---|\n");
    for (int factor : { 1, 2, 4 })
    {
        const auto y = render ({ factor, 80.0f, { { "DelayOn", 1.0f }, { "Feedback", 35.0f } }, 3.0, sine (1000.0, 0.0, 0.5) });
        const int from = (int) (2.0 * rate), to = (int) (3.0 * rate);
        std::printf ("| %d | %.1f | %.1f |\n", factor, toDb (peakOf (y, from, to)), toDb (std::abs (meanOf (y, from, to))));
    }
    std::printf ("\n");
}

void imageTable()
{
    std::printf ("## Signal-to-image ratio, sine at -6 dBFS, Drive 80 (dB)\n\n| factor | 5 kHz | 9 kHz | 15 kHz |\n|---|---|---|---|\n");
    for (int factor : { 1, 2, 4 })
    {
        std::printf ("| %d |", factor);
        for (double f : { 5000.0, 9000.0, 15000.0 })
        {
            // 1.25 s renders, analysed from the 0.5 s skip onward.
            const auto y = render ({ factor, 80.0f, {}, 1.25, sine (f, -6.0) });
            std::printf (" %.1f |", signalToImageDb (y, skip, f));
        }
        std::printf ("\n");
    }
    std::printf ("\n");
}

// Each frequency's level at -40 dBFS, Drive 30, against the level at 1 kHz.
void responseTable()
{
    const double frequencies[] = { 20, 30, 50, 100, 1000, 5000, 10000, 15000, 18000, 20000 };
    std::printf ("## Response at -40 dBFS, Drive 30, against 1 kHz (dB)\n\n| factor |");
    for (double f : frequencies)
        std::printf (" %g Hz |", f);
    std::printf ("\n|---|");
    for (size_t i = 0; i < std::size (frequencies); ++i)
        std::printf ("---|");
    std::printf ("\n");
    for (int factor : { 1, 2, 4 })
    {
        // Each call renders afresh, so the 1 kHz column is rendered twice and reads +0.00.
        auto level = [factor] (double f) {
            const auto y = render ({ factor, 30.0f, {}, 1.0, sine (f, -40.0) });
            return toDb (toneAmplitude (y, skip, skip + analysed, f));
        };
        const double reference = level (1000.0);
        std::printf ("| %d |", factor);
        for (double f : frequencies)
            std::printf (" %+.2f |", level (f) - reference);
        std::printf ("\n");
    }
    std::printf ("\n");
}
} // namespace

int main (int argc, char** argv)
{
    // JUCE is initialised for the processor that each render uses.
    juce::ScopedJuceInitialiser_GUI juce;
    const std::string only = argc > 1 ? argv[1] : "";
    // With no argument every section runs. Otherwise only the section named exactly.
    auto wanted = [&only] (const char* name) { return only.empty() || only == name; };
    if (wanted ("rows")) issueRows();
    if (wanted ("images")) imageTable();
    if (wanted ("dc")) dcAfterTone();
    if (wanted ("silence")) silenceTable();
    if (wanted ("response")) responseTable();
    // "latch-cells" also runs the latching grid, listing each latched cell.
    if (wanted ("latch") || only == "latch-cells") latchGrid (only == "latch-cells");
    return 0;
}
