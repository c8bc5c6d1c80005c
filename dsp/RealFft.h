#pragma once

#include <cstdint>
#include <vector>

// Forward FFT of real input for one power-of-two size, with the same buffer layout, sign and
// scaling as juce::dsp::FFT::performRealOnlyForwardTransform (unscaled, e^-i forward). JUCE's
// portable engine is the only one on Linux and costs many times more; this one packs the N reals
// as N/2 complex values, runs a radix-4 transform in lanes and splits the result into the real
// spectrum. All tables are built in the constructor; a transform never allocates and uses the
// upper half of the caller's buffer as its working space, so concurrent calls on different
// buffers are safe.
class RealFft
{
public:
    static constexpr int minOrder = 4;
    static constexpr int maxOrder = 16;

    // Throws std::invalid_argument for an order outside minOrder..maxOrder.
    explicit RealFft (int order);

    int getSize() const noexcept { return size; }

    // data holds 2 * getSize() floats, the first getSize() of them the real input. On return
    // data[2k], data[2k + 1] are the real and imaginary parts of bin k for k = 0 .. N/2; when
    // onlyCalculateNonNegativeFrequencies is false the bins above N/2 are filled as well (the
    // conjugates of their mirror bins), otherwise the floats after bin N/2 are left undefined.
    void performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies) const noexcept;

private:
    void gatherInput (const float* data, float* re, float* im) const noexcept;
    void firstRadix4Pass (const float* data, float* re, float* im) const noexcept;
    void radix4Pass (float* re, float* im, int span, const float* twiddles) const noexcept;
    void radix2Pass (float* re, float* im) const noexcept;
    void splitIntoRealSpectrum (float* data, const float* re, const float* im) const noexcept;
    static void fillUpperHalf (float* data, int n) noexcept;

    int size = 0;     // N real points
    int complexSize = 0; // N / 2 packed complex points
    bool lanesInFirstPass = false;
    bool finalRadix2 = false;

    // Float offset in the input of the real part that lands at each slot of the working arrays:
    // bit-reversed order, with the first pass's lane layout folded in.
    std::vector<std::uint32_t> inputOffsets;
    // Per radix-4 pass of span 4 and up, for each run of four positions: re and im of W^j, W^2j
    // and W^3j, four floats each.
    std::vector<float> radix4Twiddles;
    std::vector<int> radix4Spans;
    std::vector<std::size_t> radix4TwiddleStarts;
    // For the final radix-2 pass, per run of four: re and im of W^j.
    std::vector<float> radix2Twiddles;
    // For the split, per run of four bins k from 1: 0.5 cos and 0.5 sin of 2 pi k / N.
    std::vector<float> splitTwiddles;
};
