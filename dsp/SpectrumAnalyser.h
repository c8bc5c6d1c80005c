#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include <juce_dsp/juce_dsp.h>

#include "dsp/RealFft.h"

// Turns the input into 24 log-spaced band levels in dB for the level display. Frames of 2048
// samples do not overlap; each frame is windowed, transformed and blended into the published
// levels by 20 %, so the display moves smoothly; the first frame is taken whole, so the levels
// never start from a made-up value. The window is a table filled once and the transform is our
// own SSE one: the analyser runs on the audio thread of every instance.
class SpectrumAnalyser
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBands = 24;

    SpectrumAnalyser();

    // Stores the rate and computes the band edges; FIFO and levels are kept.
    void prepare (double newSampleRate);

    // Audio thread, one sample of input channel 0 at a time; runs a frame every 2048 samples.
    void addSample (float x) noexcept
    {
        if (fifoIndex < static_cast<std::uint64_t> (fftSize))
            fifo[fifoIndex++] = x;

        if (fifoIndex == static_cast<std::uint64_t> (fftSize))
            runFrame();
    }

    // Audio thread, a block of input channel 0: the same as addSample for each in turn.
    void addSamples (const float* x, int count) noexcept
    {
        while (count > 0)
        {
            const int taken = std::min (count, fftSize - static_cast<int> (fifoIndex));
            std::copy (x, x + taken, fifo.begin() + static_cast<std::ptrdiff_t> (fifoIndex));
            fifoIndex += static_cast<std::uint64_t> (taken);
            x += taken;
            count -= taken;

            if (fifoIndex == static_cast<std::uint64_t> (fftSize))
                runFrame();
        }
    }

    // Any thread: copies the 24 published levels (dB, band 0 lowest) under the analyser's lock
    // and returns how many frames have been published so far (0: none yet, all bands silent),
    // so a reader can tell when no audio arrives any more.
    std::uint64_t copyBandLevels (std::array<float, numBands>& destination) const noexcept;

    static constexpr float silentLevel = -160.0f;

    std::uint64_t getBandLo (int band) const noexcept { return bandLo[static_cast<size_t> (band)]; }
    std::uint64_t getBandHi (int band) const noexcept { return bandHi[static_cast<size_t> (band)]; }

private:
    void runFrame() noexcept;
    void computeBands() noexcept;

    RealFft fft { fftOrder };
    std::array<float, 2 * fftSize> fftData {};
    std::array<float, fftSize> fifo {};
    std::uint64_t fifoIndex = 0;
    double sampleRate = 44100.0;
    mutable juce::SpinLock analyserLock;
    std::array<float, numBands> bandLevels;
    std::uint64_t framesPublished = 0;
    std::array<std::uint64_t, numBands> bandLo {};
    std::array<std::uint64_t, numBands> bandHi {};
    std::array<float, fftSize> window {};
};
