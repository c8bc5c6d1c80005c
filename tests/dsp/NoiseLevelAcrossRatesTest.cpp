// The white-noise types sound alike at every rate: their level per octave across the audible band
// does not fall as the rate, and with it the band the noise spreads over, rises.
#include <gtest/gtest.h>

#include "dsp/NoiseGenerator.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace
{
// Power per octave from 20 Hz to 20.48 kHz (ten octaves), in dB, from Hann-windowed
// transforms of 0.17 s averaged over 12 s of noise at full amount.
std::vector<double> octaveLevelsDb (int type, double rate)
{
    NoiseGenerator generator;
    generator.prepare (rate, 1234);
    generator.setType (type);
    generator.setAmount (1.0f);

    const int order = (int) std::lround (std::log2 (8192.0 * rate / 48000.0));
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<double> bins ((size_t) size / 2, 0.0);
    std::vector<float> added ((size_t) size), dropout ((size_t) size), frame (2 * (size_t) size);
    const int frames = (int) (12.0 * rate / size);
    for (int f = 0; f < frames; ++f)
    {
        generator.render (added.data(), dropout.data(), size);
        for (int i = 0; i < size; ++i)
            frame[(size_t) i] = added[(size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * i / size));
        std::fill (frame.begin() + size, frame.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int k = 0; k < size / 2; ++k)
            bins[(size_t) k] += (double) frame[(size_t) k] * frame[(size_t) k];
    }

    // The same window on every rate: power per bin over the transform's length is power per Hz
    // times the bin's width, so the sums over an octave compare directly.
    std::vector<double> levels;
    for (double low = 20.0; low < 20000.0; low *= 2.0)
    {
        double sum = 0.0;
        for (int k = 1; k < size / 2; ++k)
        {
            const double frequency = k * rate / size;
            if (frequency >= low && frequency < 2.0 * low)
                sum += bins[(size_t) k];
        }
        levels.push_back (10.0 * std::log10 (sum / frames / ((double) size * size)));
    }
    return levels;
}
} // namespace

TEST (NoiseLevelAcrossRates, hissAndWhiteKeepTheirLevelPerOctave)
{
    for (const int type : { (int) NoiseGenerator::typeHiss, (int) NoiseGenerator::typeWhite })
    {
        const auto at48k = octaveLevelsDb (type, 48000.0);
        for (const double rate : { 44100.0, 96000.0, 192000.0 })
        {
            const auto levels = octaveLevelsDb (type, rate);
            // From 160 Hz: below it 12 s of noise measure an octave to no better than a few tenths
            // of a decibel (the hiss has little there anyway, under its high-pass).
            for (size_t octave = 3; octave < levels.size(); ++octave)
                EXPECT_NEAR (levels[octave], at48k[octave], 0.5) << "type " << type << ", " << rate << " Hz, octave from "
                                                                  << 20.0 * std::pow (2.0, (double) octave) << " Hz";
        }
    }
}
