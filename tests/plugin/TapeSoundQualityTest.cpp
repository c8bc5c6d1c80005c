// The tape's sound on loud, bright and quiet material, rendered through the processor at 48 kHz
// with the tape alone in the wet path: the hysteresis never latches, no DC reaches the output,
// silence stays silent, aliased images stay low when oversampled, and small signals pass flat.
// tests/vellomar_tape_quality prints the full grid.
#include <gtest/gtest.h>

#include "common/TapeQuality.h"

#include <cmath>
#include <string>

using namespace TapeQuality;

namespace tapeSoundQualityTest
{
constexpr int skip = (int) (0.5 * rate);     // settling, discarded
constexpr int analysed = (int) (0.5 * rate); // a whole number of cycles of every even frequency

std::string named (const char* what, int factor, double drive, double frequency, double level)
{
    auto text = [] (double v) { return std::to_string ((int) std::lround (std::abs (v))); };
    return std::string (what) + "_x" + std::to_string (factor) + "_drive" + text (drive) + "_" + text (frequency) + "Hz_"
           + (level < 0 ? "minus" : "") + text (level) + "dB";
}

//==============================================================================
struct Tone
{
    int factor;
    float drive;
    double frequency, levelDb;
};

class TapeNeverLatches : public ::testing::TestWithParam<Tone> {};

TEST_P (TapeNeverLatches, noDcWhileTheTonePlaysAndTheToneKeepsItsLevel)
{
    const auto& c = GetParam();
    const auto y = render ({ c.factor, c.drive, {}, 1.0, sine (c.frequency, c.levelDb) });

    EXPECT_LT (toDb (std::abs (meanOf (y, skip, skip + analysed))), -60.0);
    const double level = toneAmplitude (y, skip, skip + analysed, c.frequency);
    EXPECT_NEAR (toDb (level), toDb (expectedToneAmplitude (c.factor, c.drive, c.frequency, c.levelDb)), 3.0);
}

// Every loud treble case that used to latch, and a few quiet and plain ones beside them.
INSTANTIATE_TEST_SUITE_P (Grid, TapeNeverLatches,
                          ::testing::Values (Tone { 2, 30, 7000, 0 }, Tone { 2, 30, 11000, -6 }, Tone { 4, 30, 13000, 0 },
                                             Tone { 2, 80, 9000, -12 }, Tone { 2, 100, 13000, -18 }, Tone { 1, 80, 5000, -6 },
                                             Tone { 1, 100, 20000, 0 }, Tone { 2, 100, 20000, 0 }, Tone { 4, 100, 17000, 0 },
                                             Tone { 4, 80, 9000, -24 }, Tone { 1, 0, 15000, 0 }, Tone { 2, 30, 1000, -24 }),
                          [] (const auto& p) { return named ("tone", p.param.factor, p.param.drive, p.param.frequency, p.param.levelDb); });

TEST (TapeNeverLatches, bandNoiseLeavesNoSubsonicOffset)
{
    // Hot band noise: what lands below 20 Hz is the distortion's own floor, no wandering offset.
    const auto y = render ({ 2, 80.0f, {}, 1.5, bandNoise (1000.0, 20000.0, -12.0, 7) });
    EXPECT_LT (toDb (rmsBelow (y, skip, 20.0)), -50.0);
}

TEST (TapeNeverLatches, withoutOversamplingAToneStaysTheStrongestLine)
{
    // 5 kHz at 48 kHz repeats every 48 samples: a model that breaks down there sings at 1 kHz.
    const auto y = render ({ 1, 80.0f, {}, 1.0, sine (5000.0, -6.0) });
    const double toneDb = toDb (toneAmplitude (y, skip, skip + analysed, 5000.0));
    EXPECT_LT (toDb (toneAmplitude (y, skip, skip + analysed, 1000.0)), toneDb - 40.0);
}

//==============================================================================
struct Stop
{
    int factor;
    float drive;
};

class TapeLeavesNoDc : public ::testing::TestWithParam<Stop> {};

TEST_P (TapeLeavesNoDc, withinASecondOfALoudToneStopping)
{
    const auto& c = GetParam();
    const int stop = (int) (0.5 * rate), window = (int) (0.05 * rate);
    const auto y = render ({ c.factor, c.drive, {}, 1.6, sine (1000.0, 0.0, 0.5) });
    EXPECT_LT (toDb (std::abs (meanOf (y, stop + (int) rate, stop + (int) rate + window))), -90.0);
    EXPECT_LT (toDb (peakOf (y, stop + (int) rate, stop + (int) rate + window)), -90.0);
}

INSTANTIATE_TEST_SUITE_P (Cases, TapeLeavesNoDc, ::testing::Values (Stop { 2, 30 }, Stop { 4, 80 }, Stop { 1, 100 }),
                          [] (const auto& p) { return named ("stop", p.param.factor, p.param.drive, 1000, 0); });

//==============================================================================
TEST (TapeSilence, silenceInGivesSilenceOut)
{
    struct Case { int factor; float feedback; bool delayOn; bool toneFirst; };
    const Case cases[] = { { 2, 0.0f, false, false }, { 4, 35.0f, true, false }, { 1, 35.0f, true, true }, { 2, 35.0f, true, true } };
    for (const auto& c : cases)
    {
        Render r { c.factor, 80.0f, { { "Feedback", c.feedback }, { "DelayOn", c.delayOn ? 1.0f : 0.0f } }, 2.5,
                   c.toneFirst ? sine (1000.0, 0.0, 0.5) : silence() };
        const auto y = render (r);
        const int from = (int) (2.0 * rate), to = (int) y.size();
        EXPECT_LT (toDb (peakOf (y, from, to)), -140.0) << c.factor << " feedback " << c.feedback;
        EXPECT_LT (toDb (std::abs (meanOf (y, from, to))), -160.0) << c.factor << " feedback " << c.feedback;
    }
}

//==============================================================================
struct Image
{
    int factor;
    double frequency, atLeastDb;
};

class TapeAliasing : public ::testing::TestWithParam<Image> {};

TEST_P (TapeAliasing, imagesStayBelowTheToneAtDrive80)
{
    const auto& c = GetParam();
    const auto y = render ({ c.factor, 80.0f, {}, 1.25, sine (c.frequency, -6.0) });
    EXPECT_GE (signalToImageDb (y, skip, c.frequency), c.atLeastDb);
}

// Oversampled, the images stay well below the tone; without oversampling it aliases but holds.
INSTANTIATE_TEST_SUITE_P (Ratios, TapeAliasing,
                          ::testing::Values (Image { 2, 5000, 45 }, Image { 2, 9000, 16 }, Image { 2, 15000, 5 },
                                             Image { 4, 5000, 47 }, Image { 4, 9000, 55 }, Image { 4, 15000, 24 },
                                             Image { 1, 5000, 10 }, Image { 1, 9000, 10 }, Image { 1, 15000, 6 }),
                          [] (const auto& p) { return named ("image", p.param.factor, 80, p.param.frequency, -6); });

//==============================================================================
class TapeResponse : public ::testing::TestWithParam<int> {};

TEST_P (TapeResponse, flatWithinHalfADecibelAtMinus40AndDrive30)
{
    const int factor = GetParam();
    auto level = [factor] (double f) {
        const auto y = render ({ factor, 30.0f, {}, 1.0, sine (f, -40.0) });
        return toDb (toneAmplitude (y, skip, skip + analysed, f));
    };
    const double reference = level (1000.0);
    for (double f : { 20.0, 10000.0, 20000.0 })
        EXPECT_NEAR (level (f), reference, 0.5) << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Factors, TapeResponse, ::testing::Values (1, 2, 4),
                          [] (const auto& p) { return "x" + std::to_string (p.param); });

} // namespace tapeSoundQualityTest
