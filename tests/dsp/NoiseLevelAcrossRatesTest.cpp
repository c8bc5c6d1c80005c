// Every noise type sounds alike at every rate: its level per octave across the audible band
// stays where it is at 48 kHz as the rate, and with it the band the noise spreads over, changes.
#include <gtest/gtest.h>

#include "dsp/NoiseGenerator.h"
#include "dsp/RealFft.h"
#include "dsp/qvsp_filter_pinken.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace
{
constexpr double acrossRatesPi = 3.141592653589793;

// Power per octave from 20 Hz to 20 kHz (the last octave cut at 20 kHz), in dB, from the summed
// power spectrum of frames of `size` samples at `rate`. Bin k's power over the frame's length
// is power per hertz times the bin's width, so the sums over an octave compare across rates.
std::vector<double> octavesOfBins (const std::vector<double>& bins, int size, double rate, double scale)
{
    std::vector<double> levels;
    for (double low = 20.0; low < 20000.0; low *= 2.0)
    {
        const double high = std::min (2.0 * low, 20000.0);
        // A bin on an octave's edge counts by the share of its width inside, so the octaves
        // hold the same width of spectrum whatever the bins' spacing.
        const double width = rate / size;
        double sum = 0.0;
        for (int k = 1; k < size / 2; ++k)
        {
            const double inside = std::min (high, (k + 0.5) * width) - std::max (low, (k - 0.5) * width);
            if (inside > 0.0)
                sum += bins[(size_t) k] * inside / width;
        }
        levels.push_back (10.0 * std::log10 (sum * scale + 1.0e-30));
    }
    return levels;
}

// A type's level per octave from Hann-windowed transforms of 0.17 s averaged over `seconds` of
// noise at full amount. Dust drops out the signal it is given: a 1 kHz sine at -12 dBFS.
std::vector<double> octaveLevelsDb (int type, double rate, double seconds)
{
    NoiseGenerator generator;
    generator.prepare (rate, 1234);
    generator.setType (type);
    generator.setAmount (1.0f);

    const int order = (int) std::lround (std::log2 (8192.0 * rate / 48000.0));
    const int size = 1 << order;
    RealFft fft (order);
    std::vector<double> bins ((size_t) size / 2, 0.0);
    std::vector<float> added ((size_t) size), dropout ((size_t) size), frame (2 * (size_t) size);
    const int frames = (int) (seconds * rate / size);
    long long at = 0;
    for (int f = 0; f < frames; ++f)
    {
        generator.render (added.data(), dropout.data(), size);
        for (int i = 0; i < size; ++i, ++at)
        {
            float x = added[(size_t) i];
            if (type == NoiseGenerator::typeDust)
            {
                const auto input = (float) (0.25 * std::sin (2.0 * acrossRatesPi * 1000.0 * (double) at / rate));
                x = input + dropout[(size_t) i] * input;
            }
            frame[(size_t) i] = x * (float) (0.5 - 0.5 * std::cos (2.0 * acrossRatesPi * i / size));
        }
        fft.performRealOnlyForwardTransform (frame.data(), true);
        for (int k = 0; k < size / 2; ++k)
            bins[(size_t) k] += (double) frame[2 * (size_t) k] * frame[2 * (size_t) k] + (double) frame[2 * (size_t) k + 1] * frame[2 * (size_t) k + 1];
    }
    return octavesOfBins (bins, size, rate, 1.0 / frames / ((double) size * size));
}

struct NoiseAcrossRatesCase
{
    int type;
    double seconds;
    double lastOctaveFrom; // the highest octave compared starts here
};

void PrintTo (const NoiseAcrossRatesCase& c, std::ostream* os)
{
    *os << "noise type " << c.type << ", " << c.seconds << " s";
}

class NoiseLevelAcrossRatesTable : public ::testing::TestWithParam<NoiseAcrossRatesCase>
{
};
} // namespace

TEST_P (NoiseLevelAcrossRatesTable, everyOctaveWithin0p5dBOf48k)
{
    const auto c = GetParam();
    const auto at48k = octaveLevelsDb (c.type, 48000.0, c.seconds);
    const double loudest = *std::max_element (at48k.begin(), at48k.end());
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        const auto levels = octaveLevelsDb (c.type, rate, c.seconds);
        // From 160 Hz: below it seconds of noise measure an octave to no better than a few tenths
        // of a decibel (the pinking filter's own test covers those octaves exactly). Octaves more
        // than 50 dB under the type's loudest hold only the window's leakage and rounding.
        for (size_t octave = 3; octave < levels.size() && 20.0 * std::pow (2.0, (double) octave) <= c.lastOctaveFrom; ++octave)
            if (at48k[octave] > loudest - 50.0)
            {
                EXPECT_NEAR (levels[octave], at48k[octave], 0.5) << "type " << c.type << ", " << rate << " Hz, octave from "
                                                                  << 20.0 * std::pow (2.0, (double) octave) << " Hz";
            }
    }
}

// Dust's dropouts and the card reader's clicks come a few times a second, so seconds of them
// measure an octave only roughly: Dust is given more of them, and the card reader is measured
// up to its whine and rumble (its clicks are Crackle's, measured there).
INSTANTIATE_TEST_SUITE_P (EveryType, NoiseLevelAcrossRatesTable,
                          ::testing::Values (NoiseAcrossRatesCase { NoiseGenerator::typeHiss, 12.0, 20000.0 },
                                             NoiseAcrossRatesCase { NoiseGenerator::typeCrackle, 6.0, 20000.0 },
                                             NoiseAcrossRatesCase { NoiseGenerator::typeDust, 24.0, 20000.0 },
                                             NoiseAcrossRatesCase { NoiseGenerator::typeFanRumble, 6.0, 20000.0 },
                                             NoiseAcrossRatesCase { NoiseGenerator::typeHum60, 2.0, 20000.0 },
                                             NoiseAcrossRatesCase { NoiseGenerator::typeHum50, 2.0, 20000.0 },
                                             NoiseAcrossRatesCase { NoiseGenerator::typeWhite, 6.0, 20000.0 },
                                             NoiseAcrossRatesCase { NoiseGenerator::typePink, 6.0, 20000.0 },
                                             NoiseAcrossRatesCase { NoiseGenerator::typeCardReader, 6.0, 1280.0 }));

// The pinking filter under Pink, Fan Rumble and the card reader's rumble, fed white noise of one
// level per sample: its power gain per octave over the rate, from its impulse response, the same
// at every rate from 20 Hz.
TEST (NoiseLevelAcrossRates, thePinkingFilterKeepsItsLevelPerOctaveFrom20Hz)
{
    const auto octaves = [] (double rate)
    {
        qvsp_filter_pinken pink;
        pink.setSampleRate ((float) rate);
        const int order = (int) std::lround (std::log2 (16384.0 * rate / 48000.0));
        const int size = 1 << order;
        std::vector<float> response (2 * (size_t) size, 0.0f);
        for (int i = 0; i < size; ++i)
            response[(size_t) i] = pink.process (i == 0 ? 1.0f : 0.0f);
        RealFft (order).performRealOnlyForwardTransform (response.data(), true);
        std::vector<double> bins ((size_t) size / 2);
        for (int k = 0; k < size / 2; ++k)
            bins[(size_t) k] = (double) response[2 * (size_t) k] * response[2 * (size_t) k]
                               + (double) response[2 * (size_t) k + 1] * response[2 * (size_t) k + 1];
        // |H|^2 over the bin width, over the rate: the power the octave gets from unit white noise.
        return octavesOfBins (bins, size, rate, 1.0 / size);
    };

    const auto at48k = octaves (48000.0);
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        const auto levels = octaves (rate);
        for (size_t octave = 0; octave < levels.size(); ++octave)
            EXPECT_NEAR (levels[octave], at48k[octave], 0.5) << rate << " Hz, octave from " << 20.0 * std::pow (2.0, (double) octave) << " Hz";
    }
}
