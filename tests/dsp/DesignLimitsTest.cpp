#include <gtest/gtest.h>

#include "dsp/qvsp_filter_rbj_high_pass.h"
#include "dsp/qvsp_filter_rbj_high_shelf.h"
#include "dsp/qvsp_filter_rbj_low_pass.h"
#include "dsp/qvsp_tilting_eq.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
// Every rate a host may offer, and the oversampled rates of the highest.
const std::vector<double> rates { 1000, 2000, 4000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000,
                                  176400, 192000, 352800, 384000, 705600, 768000, 1536000, 3072000 };

// Both poles of 1 + a1 z^-1 + a2 z^-2 strictly inside the unit circle (the stability triangle),
// judged in double precision from the float coefficients the filter runs with.
bool polesInside (const qvsp_filter_rbj& f)
{
    const double a1 = f.a1, a2 = f.a2;
    return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
}

// The magnitude response at a frequency, from the float coefficients.
double gainAt (const qvsp_filter_rbj& f, double frequency, double rate)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * M_PI * frequency / rate);
    const auto num = (double) f.b0 + (double) f.b1 * z1 + (double) f.b2 * z1 * z1;
    const auto den = 1.0 + (double) f.a1 * z1 + (double) f.a2 * z1 * z1;
    return std::abs (num / den);
}

// Rings out an impulse: the response must stay finite and die away.
bool impulseDiesAway (qvsp_filter& f)
{
    f.reset();
    float tail = 0.0f;
    // The slowest design (1e-4 of the rate) falls 60 dB within some 15,000 samples.
    const int length = 50000;
    for (int i = 0; i < length; ++i)
    {
        const float y = f.process (i == 0 ? 1.0f : 0.0f);
        if (! std::isfinite (y))
            return false;
        if (i >= length - 64)
            tail = std::max (tail, std::abs (y));
    }
    return tail < 1.0e-3f;
}
} // namespace

TEST (DesignLimits, everyProductBiquadIsStableAtEveryRate)
{
    // The product's cookbook filters: emphasis, hiss, rumble, card reader and the feedback loop.
    struct Design { const char* name; int kind; float frequency; float gainDb; };
    const Design designs[] = {
        { "pre-emphasis", 2, 3000.0f, 6.0f }, { "de-emphasis", 2, 3000.0f, -6.0f }, { "hiss high-pass", 1, 2000.0f, 0 },
        { "hiss shelf", 2, 6000.0f, 6.0f },   { "rumble low-pass", 0, 120.0f, 0 },  { "reader low-pass", 0, 900.0f, 0 },
        { "feedback high-pass", 1, 15.0f, 0 },
    };

    for (const auto& d : designs)
    {
        for (const double rate : rates)
        {
            qvsp_filter_rbj_low_pass lowPass;
            qvsp_filter_rbj_high_pass highPass;
            qvsp_filter_rbj_high_shelf shelf;
            qvsp_filter_rbj* f = d.kind == 0 ? static_cast<qvsp_filter_rbj*> (&lowPass)
                               : d.kind == 1 ? static_cast<qvsp_filter_rbj*> (&highPass) : &shelf;
            f->setSampleRate ((float) rate);
            f->setFrequency (d.frequency);
            if (d.kind == 2)
            {
                shelf.setSlope (0.5f);
                shelf.setGain (d.gainDb);
            }

            EXPECT_TRUE (polesInside (*f)) << d.name << " at " << rate << " Hz: a1 " << f->a1 << ", a2 " << f->a2;
            EXPECT_TRUE (impulseDiesAway (*f)) << d.name << " at " << rate << " Hz";
            // The frequency set is what the filter reports, whatever it is designed at.
            EXPECT_EQ (f->getFrequency(), d.frequency);
        }
    }
}

TEST (DesignLimits, designFrequencyStaysBetweenLimitsOfTheRate)
{
    const struct { double frequency, rate, designed; } cases[] = {
        { 3000.0, 44100.0, 3000.0 },   // well inside: untouched
        { 6000.0, 8000.0, 3600.0 },    // past Nyquist: 0.45 of the rate
        { 2000.0, 4000.0, 1800.0 },    // at Nyquist
        { 15.0, 96000.0, 15.0 },
        { 15.0, 768000.0, 76.8 },      // too low for float coefficients: 1e-4 of the rate
        { 0.0, 48000.0, 4.8 },
        { -5.0, 48000.0, 4.8 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (qvsp_filter_rbj::designFrequency (c.frequency, c.rate), c.designed, 1e-9) << c.frequency << " at " << c.rate;

    EXPECT_EQ (qvsp_filter_rbj::designFrequency (1000.0, 0.0), 0.0);
    EXPECT_EQ (qvsp_filter_rbj::designFrequency (std::nan (""), 1000.0), 450.0);
}

TEST (DesignLimits, pastNyquistAShelfDegradesToAFlatterOne)
{
    // At 8 kHz the hiss shelf's 6 kHz corner cannot exist; designed at 3.6 kHz it still lifts
    // the top of the band and stays flat at DC, instead of ringing or blowing up.
    qvsp_filter_rbj_high_shelf shelf;
    shelf.setSampleRate (8000.0f);
    shelf.setFrequency (6000.0f);
    shelf.setSlope (0.5f);
    shelf.setGain (6.0f);
    EXPECT_NEAR (gainAt (shelf, 0.0, 8000.0), 1.0, 1e-3);
    EXPECT_GT (gainAt (shelf, 3900.0, 8000.0), 1.2);
    EXPECT_LT (gainAt (shelf, 3900.0, 8000.0), 2.0);
}

TEST (DesignLimits, tiltShelvesStayStableAtEveryRateAndTilt)
{
    for (const double rate : rates)
    {
        for (const float tilt : { 0.0f, 0.5f, 1.0f })
        {
            qvsp_tilting_eq eq;
            eq.setSampleRate ((float) rate);
            eq.setFrequency (1000.0f);
            eq.setRange (12.0f);
            eq.setTilt (tilt);
            for (const qvsp_filter_velkin* shelf : { static_cast<const qvsp_filter_velkin*> (&eq.lowShelf),
                                                     static_cast<const qvsp_filter_velkin*> (&eq.highShelf) })
            {
                EXPECT_TRUE (std::abs (shelf->a1) < 1.0f) << rate << " Hz, tilt " << tilt << ": pole " << shelf->a1;
                EXPECT_TRUE (std::isfinite (shelf->b0) && std::isfinite (shelf->b1)) << rate << " Hz, tilt " << tilt;
            }
            EXPECT_TRUE (impulseDiesAway (eq)) << rate << " Hz, tilt " << tilt;
        }
    }
}
