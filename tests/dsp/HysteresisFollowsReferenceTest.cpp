// The tape channel's hysteresis model against the Jiles-Atherton equations integrated finely in
// double precision (tests/reference/JilesAthertonReference.h), on the field the channel itself
// makes: two tones through its pre-emphasis and up-sampler, times its field gain, so the loop
// reverses twice per cycle of the low tone and runs minor loops on the high one.
//
// The bound, measured on this grid (0.1 s each, 48 kHz):
// - The irreversible part switches on where M crosses the anhysteretic curve after each
//   reversal, a kink in the slope, and a Runge-Kutta step across a kink is only second-order
//   accurate. So the product's error grows as the square of the largest field step h its
//   integrator takes: the largest difference over a run was 0.46 h^2 at 1x (fourth order) and
//   1.04 h^2 at 2x and 0.77 h^2 at 4x (both midpoint, at 96 and 192 kHz). Allowed: 0.6, 1.3, 1.0.
// - Below that, single-precision rounding wanders: at most 2.6e-6 of the run's peak
//   magnetisation where M is of some size, and 1.3e-11 absolute where drive 0 keeps it near
//   1e-5. Allowed: 3e-6 of the peak plus 5e-11.
// No cell came closer than 0.8 of its bound. A Langevin series term off by 2/945 (5e-5 of L at
// the series' edge) lands 1.2 to 2.4 times over it where the field peaks near that edge; a
// fourth-order step whose middle terms are 10 % off, thousands of times over.
#include <gtest/gtest.h>

#include "dsp/qvsp_tape_hysteresis.h"
#include "reference/JilesAthertonReference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int length = 4800; // 0.1 s
constexpr double pi = 3.141592653589793;

enum class Tones
{
    music, // 220 Hz and 1375 Hz
    slow   // 31 Hz and 197 Hz: small field steps, so rounding and the curve itself show
};

struct Case
{
    int factor;
    float drive;    // 0..1
    double levelDb; // peak of the input, dBFS
    Tones tones;
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.factor << "x, drive " << c.drive * 100.0f << ", " << c.levelDb << " dBFS, " << (c.tones == Tones::slow ? "slow" : "music");
}

double kinkFactorFor (int factor) { return factor == 1 ? 0.6 : factor == 2 ? 1.3 : 1.0; }
constexpr double roundingShare = 3.0e-6, roundingFloor = 5.0e-11;

struct Deviation
{
    double largest = 0.0; // the largest difference of the magnetisations
    double peak = 0.0;    // the reference's largest magnetisation
    double step = 0.0;    // the largest field step the product's integrator takes
    int largestAt = 0;    // in sub-samples
};

Deviation compare (const Case& c)
{
    qvsp_tape_hysteresis channel;
    channel.oversamplingFactor = c.factor;
    channel.prepare (sampleRate, 512);
    channel.drive = c.drive;
    channel.saturationMix = c.drive;
    channel.setDrive (c.drive);
    EXPECT_NEAR (channel.driveGain, JilesAthertonReference::fieldGainFor (c.drive), 1.0e-6);

    JilesAthertonReference reference;
    const double amplitude = std::pow (10.0, c.levelDb / 20.0);
    const double low = c.tones == Tones::slow ? 31.0 : 220.0, high = c.tones == Tones::slow ? 197.0 : 1375.0;

    Deviation d;
    float previousField = 0.0f;
    for (int n = 0; n < length; ++n)
    {
        const double t = n / sampleRate;
        const float x = (float) (amplitude * (0.7 * std::sin (2.0 * pi * low * t) + 0.3 * std::sin (2.0 * pi * high * t)));
        const float emphasised = channel.processInput (x);
        float sub[4] = { emphasised };
        if (channel.oversampler != nullptr)
            channel.oversampler->processUp (emphasised, sub);

        for (int i = 0; i < c.factor; ++i)
        {
            // The field exactly as the model forms it.
            const float field = sub[i] * channel.driveGain;
            const float dH = field - previousField;
            d.step = std::max (d.step, (double) std::abs (dH) / channel.subStepsFor (dH));
            previousField = field;

            const double mine = channel.process (sub[i]);
            const double theirs = reference.step ((double) field);
            if (std::abs (mine - theirs) > d.largest)
            {
                d.largest = std::abs (mine - theirs);
                d.largestAt = n * c.factor + i;
            }
            d.peak = std::max (d.peak, std::abs (theirs));
        }
    }
    return d;
}

class HysteresisFollowsReference : public ::testing::TestWithParam<Case> {};

std::vector<Case> grid()
{
    std::vector<Case> cases;
    for (int factor : { 1, 2, 4 })
        for (float drive : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
            for (double level : { -40.0, -30.0, -20.0, -12.0, -6.0, 0.0 })
                for (Tones tones : { Tones::music, Tones::slow })
                    cases.push_back ({ factor, drive, level, tones });
    return cases;
}
} // namespace

TEST_P (HysteresisFollowsReference, withinTheMeasuredBound)
{
    const Case c = GetParam();
    const Deviation d = compare (c);
    const double bound = kinkFactorFor (c.factor) * d.step * d.step + roundingShare * d.peak + roundingFloor;

    char text[96];
    std::snprintf (text, sizeof (text), "%.3g of the bound (%.3g, peak %.3g, step %.3g)", d.largest / bound, d.largest, d.peak, d.step);
    RecordProperty ("largestDifference", text);
    EXPECT_LE (d.largest, bound) << "at sub-sample " << d.largestAt << ": " << text;
    // The run reached the model: the magnetisation grew as the field did.
    EXPECT_GT (d.peak, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (Grid, HysteresisFollowsReference, ::testing::ValuesIn (grid()),
                          [] (const ::testing::TestParamInfo<Case>& p)
                          {
                              const auto& c = p.param;
                              return std::to_string (c.factor) + "x_drive" + std::to_string ((int) std::lround (c.drive * 100.0f)) + "_minus"
                                     + std::to_string ((int) std::lround (-c.levelDb)) + "dB_" + (c.tones == Tones::slow ? "slow" : "music");
                          });
