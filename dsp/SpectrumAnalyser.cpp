#include "dsp/SpectrumAnalyser.h"

#include <cmath>

namespace
{
constexpr float lowestFrequency = 20.0f;
constexpr std::uint64_t nyquistBin = SpectrumAnalyser::fftSize / 2;
// Each frame moves the published levels a fifth of the way.
constexpr float keepShare = 0.8f;
constexpr float newShare = 0.2f;
constexpr float silenceFloor = 1.0e-8f;
} // namespace

SpectrumAnalyser::SpectrumAnalyser()
{
    bandLevels.fill (silentLevel);

    // Periodic Hann window, stored once; each value is the single-precision expression a
    // per-sample cosine would give, so the windowed frame is bit for bit the same.
    for (int i = 0; i < fftSize; ++i)
        window[static_cast<size_t> (i)] = 0.5f * (1.0f - std::cos (static_cast<float> (i) * 6.2831855f * 0.00048828125f));
}

void SpectrumAnalyser::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    const float lowLog = std::log10 (lowestFrequency);
    const float highLog = std::log10 (static_cast<float> (sampleRate * 0.5));
    const float step = (highLog - lowLog) / static_cast<float> (numBands);

    // A band edge as an FFT bin, truncated.
    const auto edgeBin = [this, lowLog, step] (int b)
    {
        const float frequencyTimesSize = std::pow (10.0f, lowLog + static_cast<float> (b) * step) * static_cast<float> (fftSize);
        return static_cast<std::uint64_t> (static_cast<double> (frequencyTimesSize) / sampleRate);
    };

    for (int b = 0; b < numBands; ++b)
    {
        const auto lo = edgeBin (b);
        auto hi = edgeBin (b + 1);

        if (hi <= lo)
            hi = lo + 1;

        bandLo[static_cast<size_t> (b)] = std::min (lo, nyquistBin);
        bandHi[static_cast<size_t> (b)] = std::min (hi, nyquistBin);
    }
}

void SpectrumAnalyser::runFrame() noexcept
{
    for (size_t i = 0; i < static_cast<size_t> (fftSize); ++i)
        fftData[i] = fifo[i] * window[i];

    // The bands reach at most the bin below N / 2, so the mirrored upper half is not needed.
    fft.performRealOnlyForwardTransform (fftData.data(), true);
    computeBands();
    fifoIndex = 0;
}

void SpectrumAnalyser::computeBands() noexcept
{
    std::array<float, numBands> levels {};

    for (size_t b = 0; b < static_cast<size_t> (numBands); ++b)
    {
        const auto lo = bandLo[b];
        const auto hi = bandHi[b];

        float mean = 0.0f;

        if (hi > lo)
        {
            float sum = 0.0f;
            for (auto k = lo; k < hi; ++k)
            {
                const float re = fftData[static_cast<size_t> (2 * k)];
                const float im = fftData[static_cast<size_t> (2 * k + 1)];
                sum += std::sqrt (re * re + im * im);
            }
            mean = sum / static_cast<float> (hi - lo);
        }

        // +3 dB per octave, so pink noise reads level between 90 Hz and 9 kHz.
        const auto centre = static_cast<float> (static_cast<double> (lo + hi) * 0.5 * sampleRate / fftSize);
        const float weight = juce::jlimit (0.3f, 3.0f, std::sqrt (centre / 1000.0f));
        levels[b] = 20.0f * std::log10 (weight * mean + silenceFloor);
    }

    const juce::SpinLock::ScopedLockType lock (analyserLock);

    if (framesPublished == 0)
        bandLevels = levels;
    else
        for (size_t b = 0; b < static_cast<size_t> (numBands); ++b)
            bandLevels[b] = bandLevels[b] * keepShare + levels[b] * newShare;
    ++framesPublished;
}

std::uint64_t SpectrumAnalyser::copyBandLevels (std::array<float, numBands>& destination) const noexcept
{
    const juce::SpinLock::ScopedLockType lock (analyserLock);
    destination = bandLevels;
    return framesPublished;
}
