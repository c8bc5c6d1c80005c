/*
 * Checks RealFft's forward real-only transform against a double-precision direct DFT and JUCE's
 * FFT for orders 4 to 12 over a table of seven test signals, then against spectra known in closed
 * form. Every call takes a buffer of 2N floats with the N real samples first and returns N bins
 * interleaved as real and imaginary parts. Further tests check that the upper bins are conjugates
 * of the lower ones, that the flag leaves bins 0 to N/2 unchanged, that writes stay inside the
 * buffer, that a reused buffer cannot change a result, and that orders 3, 17 and -1 throw while 16
 * does not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "dsp/RealFft.h"

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// A named test signal: sample(n, size) gives the value at position n, so one entry serves every
// transform size.
struct Input
{
    std::string name;
    std::function<float (int n, int size)> sample;
};

// Built once on first call; later tests take entries by position, with back() as the noise and
// index 4 as the sine between bins.
const std::vector<Input>& inputs()
{
    static const std::vector<Input> table {
        { "impulseAtZero", [] (int n, int) { return n == 0 ? 1.0f : 0.0f; } },
        { "impulseAtOddPosition", [] (int n, int size) { return n == size / 2 + 3 ? 1.0f : 0.0f; } },
        { "dc", [] (int, int) { return 0.75f; } },
        { "sineOnBin3", [] (int n, int size) { return static_cast<float> (std::sin (twoPi * 3.0 * n / size)); } },
        { "sineBetweenBins", [] (int n, int size) { return static_cast<float> (0.5 * std::cos (twoPi * 2.37 * n / size + 0.4)); } },
        { "alternating", [] (int n, int) { return (n & 1) != 0 ? -1.0f : 1.0f; } },
        { "noise", [] (int n, int)
          {
              // Seeded white noise in [-1, 1): a hash of the position, so every size sees the same start.
              std::uint32_t h = static_cast<std::uint32_t> (n) * 2654435761u + 0x9e3779b9u;
              h ^= h >> 16;
              h *= 0x85ebca6bu;
              h ^= h >> 13;
              h *= 0xc2b2ae35u;
              h ^= h >> 16;
              // The top 24 bits of the hash divided by 2^23 and shifted down by 1 fall in [-1, 1):
              // bits of 0 give -1, and the largest, 16777215, gives 1 - 2^-23.
              return static_cast<float> (h >> 8) / 8388608.0f - 1.0f;
          } },
    };
    return table;
}

std::vector<float> realInput (const Input& input, int size)
{
    std::vector<float> x (static_cast<size_t> (size));
    for (int n = 0; n < size; ++n)
        x[static_cast<size_t> (n)] = input.sample (n, size);
    return x;
}

// Direct DFT in double precision, e^-i forward, unscaled.
std::vector<std::complex<double>> directDft (const std::vector<float>& x)
{
    const auto size = x.size();
    std::vector<std::complex<double>> roots (size);
    for (size_t n = 0; n < size; ++n)
        roots[n] = std::polar (1.0, -twoPi * static_cast<double> (n) / static_cast<double> (size));

    std::vector<std::complex<double>> spectrum (size);
    for (size_t k = 0; k < size; ++k)
    {
        std::complex<double> sum;
        for (size_t n = 0; n < size; ++n)
            sum += static_cast<double> (x[n]) * roots[(n * k) % size];
        spectrum[k] = sum;
    }
    return spectrum;
}

double sumOfMagnitudes (const std::vector<float>& x)
{
    double sum = 0.0;
    for (const float v : x)
        sum += std::abs (static_cast<double> (v));
    return sum;
}

std::vector<float> transformed (const RealFft& fft, const std::vector<float>& x, bool nonNegativeOnly)
{
    // Twice the input length because the output is N complex bins. The upper half starts as zeros
    // and the transform may use it as working space.
    std::vector<float> data (2 * x.size(), 0.0f);
    std::copy (x.begin(), x.end(), data.begin());
    fft.performRealOnlyForwardTransform (data.data(), nonNegativeOnly);
    return data;
}
} // namespace

TEST (RealFft, everyBinMatchesADirectDftAndJuce)
{
    for (int order = 4; order <= 12; ++order)
    {
        const RealFft fft (order);
        const juce::dsp::FFT juceFft (order);
        const int size = 1 << order;
        ASSERT_EQ (fft.getSize(), size);

        for (const auto& input : inputs())
        {
            const auto x = realInput (input, size);
            // No bin can exceed the sum of |x[n]|, so the tolerance scales with it. For example,
            // dc at 0.75 over 16 samples sums to 12, which gives 2.4e-5.
            const double tolerance = 2.0e-6 * sumOfMagnitudes (x);
            const auto expected = directDft (x);
            const auto ours = transformed (fft, x, false);

            std::vector<float> theirs (2 * x.size(), 0.0f);
            std::copy (x.begin(), x.end(), theirs.begin());
            juceFft.performRealOnlyForwardTransform (theirs.data(), false);

            double worst = 0.0;
            for (int k = 0; k < size; ++k)
            {
                // Bin k's real part sits at index 2k and its imaginary part at 2k + 1.
                const auto re = static_cast<size_t> (2 * k), im = re + 1;
                // worst tracks the largest deviation from the direct DFT over all bins, so a
                // single bound is checked per input and order.
                worst = std::max ({ worst, std::abs (ours[re] - expected[static_cast<size_t> (k)].real()),
                                    std::abs (ours[im] - expected[static_cast<size_t> (k)].imag()) });
                EXPECT_NEAR (ours[re], theirs[re], tolerance) << input.name << " order " << order << " bin " << k;
                EXPECT_NEAR (ours[im], theirs[im], tolerance) << input.name << " order " << order << " bin " << k;
            }
            EXPECT_LE (worst, tolerance) << input.name << " order " << order;
        }
    }
}

TEST (RealFft, knownSpectra)
{
    // Independent of any reference transform: a full-scale alternating input is all in bin N/2,
    // a DC input all in bin 0, and a unit impulse at n0 gives exp(-2 pi i k n0 / N).
    const int size = 2048;
    const RealFft fft (11);

    std::vector<float> alternating (size), dc (size, 1.0f), impulse (size, 0.0f);
    for (int n = 0; n < size; ++n)
        alternating[static_cast<size_t> (n)] = (n & 1) != 0 ? -1.0f : 1.0f;
    impulse[5] = 1.0f;

    const auto a = transformed (fft, alternating, false);
    const auto d = transformed (fft, dc, false);
    const auto i = transformed (fft, impulse, false);

    for (int k = 0; k < size; ++k)
    {
        const auto re = static_cast<size_t> (2 * k), im = re + 1;
        // An alternating +1/-1 signal sums to N = 2048 at bin N/2 and cancels everywhere else. The
        // 4e-3 tolerance allows for float rounding over 2048 terms.
        EXPECT_NEAR (a[re], k == size / 2 ? 2048.0f : 0.0f, 4.0e-3f) << k;
        EXPECT_NEAR (a[im], 0.0f, 4.0e-3f) << k;
        EXPECT_NEAR (d[re], k == 0 ? 2048.0f : 0.0f, 4.0e-3f) << k;
        EXPECT_NEAR (d[im], 0.0f, 4.0e-3f) << k;
        // A unit impulse gives a magnitude-1 spectrum, so a tolerance as tight as 2e-6 holds here
        // without scaling.
        EXPECT_NEAR (i[re], std::cos (twoPi * k * 5 / size), 2.0e-6) << k;
        EXPECT_NEAR (i[im], -std::sin (twoPi * k * 5 / size), 2.0e-6) << k;
    }
}

TEST (RealFft, upperBinsAreConjugatesAndTheFlagKeepsTheLowerHalf)
{
    for (const int order : { 4, 5, 6, 11, 12 })
    {
        const RealFft fft (order);
        const int size = 1 << order;
        const auto x = realInput (inputs().back(), size);

        const auto full = transformed (fft, x, false);
        const auto half = transformed (fft, x, true);

        for (int k = 1; k < size / 2; ++k)
        {
            // For real input X[N-k] is the conjugate of X[k], and these checks demand that bit for
            // bit, not just within a tolerance.
            EXPECT_EQ (full[static_cast<size_t> (2 * (size - k))], full[static_cast<size_t> (2 * k)]) << order << " " << k;
            EXPECT_EQ (full[static_cast<size_t> (2 * (size - k) + 1)], -full[static_cast<size_t> (2 * k + 1)]) << order << " " << k;
        }
        // Bins 0 .. N/2 are the same whichever way the flag is set.
        for (int f = 0; f < size + 2; ++f)
            EXPECT_EQ (half[static_cast<size_t> (f)], full[static_cast<size_t> (f)]) << order << " " << f;
        // Bins 0 and N/2 are real.
        EXPECT_EQ (full[1], 0.0f);
        // Index size + 1 is the imaginary part of bin N/2, that is 2 * (N/2) + 1.
        EXPECT_EQ (full[static_cast<size_t> (size + 1)], 0.0f);
    }
}

TEST (RealFft, staysInsideTheCallersBuffer)
{
    const int size = 2048;
    const RealFft fft (11);
    const auto x = realInput (inputs().back(), size);

    constexpr size_t guard = 61; // odd, so the transform sees a buffer off 16-byte alignment
    constexpr float sentinel = 12345.0f;
    // guard floats of sentinel on each side of the 2N floats the transform owns. Any write outside
    // that span changes a sentinel.
    std::vector<float> buffer (2 * guard + 2 * size, sentinel);
    std::copy (x.begin(), x.end(), buffer.begin() + guard);

    fft.performRealOnlyForwardTransform (buffer.data() + guard, false);

    for (size_t i = 0; i < guard; ++i)
    {
        EXPECT_EQ (buffer[i], sentinel) << i;
        EXPECT_EQ (buffer[buffer.size() - 1 - i], sentinel) << i;
    }
    // A misaligned buffer gives the same spectrum.
    const auto aligned = transformed (fft, x, false);
    for (size_t i = 0; i < 2 * size; ++i)
        EXPECT_EQ (buffer[guard + i], aligned[i]) << i;
}

TEST (RealFft, aTransformDependsOnlyOnItsInput)
{
    // The upper half of the caller's buffer is working space and the object is shared: neither
    // what an earlier transform left there nor another input in between may reach the result,
    // which still matches the direct DFT.
    const int size = 2048;
    const RealFft fft (11);
    const auto x = realInput (inputs().back(), size);
    const auto other = realInput (inputs()[4], size);
    const auto expected = directDft (x);
    const double tolerance = 2.0e-6 * sumOfMagnitudes (x);

    // A reference taken from a fresh buffer. The reused buffer below must match it exactly, not
    // just within tolerance.
    const auto first = transformed (fft, x, false);

    std::vector<float> buffer (2 * size, 0.0f);
    std::copy (other.begin(), other.end(), buffer.begin());
    // This call leaves its own results in the upper half, and the next call then starts from that
    // leftover state.
    fft.performRealOnlyForwardTransform (buffer.data(), false);
    // The same buffer again: the first half the new input, the second what the last call left.
    std::copy (x.begin(), x.end(), buffer.begin());
    fft.performRealOnlyForwardTransform (buffer.data(), false);

    for (int k = 0; k < size; ++k)
    {
        const auto re = static_cast<size_t> (2 * k), im = re + 1;
        ASSERT_NEAR (buffer[re], expected[static_cast<size_t> (k)].real(), tolerance) << k;
        ASSERT_NEAR (buffer[im], expected[static_cast<size_t> (k)].imag(), tolerance) << k;
        ASSERT_EQ (buffer[re], first[re]) << k;
        ASSERT_EQ (buffer[im], first[im]) << k;
    }
}

TEST (RealFft, ordersOutsideTheSupportedRangeAreRefused)
{
    // Orders outside the supported range throw std::invalid_argument at construction instead of
    // yielding an object.
    EXPECT_THROW (RealFft (3), std::invalid_argument);
    EXPECT_THROW (RealFft (17), std::invalid_argument);
    EXPECT_THROW (RealFft (-1), std::invalid_argument);
    EXPECT_NO_THROW (RealFft (16));
}
