#pragma once

// Renders test signals through the whole processor at 48 kHz with the tape alone in the wet
// path (Mix 100, delay, noise, wow, flutter and splices off, Tone 0, 512-sample blocks) and
// measures the result: DC, tone levels, the spectrum's aliased images.

#include <functional>
#include <utility>
#include <vector>

namespace TapeQuality
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct Render
{
    int factor = 2;
    float drive = 30.0f;                                      // the Drive parameter, 0..100
    std::vector<std::pair<const char*, float>> extra;         // further parameters, unnormalised
    double seconds = 1.0;
    std::function<float (int)> input;                         // sample n of both channels
};

// The left output (the right one sees the same input).
std::vector<float> render (const Render& r);

// Input signals.
std::function<float (int)> sine (double frequency, double levelDb, double stopAfterSeconds = 1.0e9);
std::function<float (int)> bandNoise (double lowHz, double highHz, double rmsDb, unsigned seed);
std::function<float (int)> silence();

double toDb (double v);
double meanOf (const std::vector<float>& x, int from, int to);
double peakOf (const std::vector<float>& x, int from, int to);

// The amplitude of the component at frequency f over [from, to) (a whole number of its cycles).
double toneAmplitude (const std::vector<float>& x, int from, int to, double frequency);

// The level a healthy tape gives a tone at f, for input level levelDb, worked out without the
// product's code: emphasis, the reference Jiles-Atherton model on that field, the drive's blend,
// de-emphasis and the drive trim (the factor changes nothing in a rate-independent model).
double expectedToneAmplitude (int factor, float drive, double frequency, double levelDb);

// RMS of the content below maxHz in [from, from + 2^15), from the spectrum.
double rmsBelow (const std::vector<float>& x, int from, double maxHz);

// The tone at f against the strongest component between 20 Hz and 20 kHz that is neither the tone
// nor one of its harmonics, in dB, over [from, from + 2^15).
double signalToImageDb (const std::vector<float>& x, int from, double frequency);

// Settings of the sound-quality renders: the tape alone, at the given drive.
std::vector<std::pair<const char*, float>> tapeAlone();
} // namespace TapeQuality
