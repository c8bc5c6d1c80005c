#include "dsp/RealFft.h"

#include <cmath>
#include <stdexcept>

#include <emmintrin.h>
#include <xmmintrin.h>

// Working layout: the N reals are read as M = N/2 complex values z[n] = x[2n] + i x[2n+1], gathered
// in bit-reversed order into separate real and imaginary arrays in the upper half of the caller's
// buffer. Decimation-in-time passes then run in place: a radix-4 pass of span 1 (four groups per
// SSE step, transposed on the way out), radix-4 passes of span 4, 16, ..., and a final radix-2 pass
// when M is not a power of four. Inside a radix-4 group the second quarter holds the sub-transform
// of the residue-2 samples and the third quarter the residue-1 ones, which is what plain bit
// reversal of the input gives. The split then turns Z into the spectrum of x.

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

int bitReverse (int value, int bits) noexcept
{
    int reversed = 0;
    for (int b = 0; b < bits; ++b)
        reversed |= ((value >> b) & 1) << (bits - 1 - b);
    return reversed;
}

// The lane layout of the first pass: slot 16c + 4q + g holds what plain order keeps at 16c + 4g + q.
int swapLowDigits (int value) noexcept
{
    return (value & ~15) | ((value & 3) << 2) | ((value >> 2) & 3);
}

// Four (re, im) pairs from the input, one 64-bit load each, split into real and imaginary lanes.
inline void gatherFour (const float* data, const std::uint32_t* offsets, __m128& re, __m128& im) noexcept
{
    __m128 pairs01 = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (data + offsets[0]));
    pairs01 = _mm_loadh_pi (pairs01, reinterpret_cast<const __m64*> (data + offsets[1]));
    __m128 pairs23 = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (data + offsets[2]));
    pairs23 = _mm_loadh_pi (pairs23, reinterpret_cast<const __m64*> (data + offsets[3]));
    re = _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (2, 0, 2, 0));
    im = _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (3, 1, 3, 1));
}

inline __m128 reversed (__m128 v) noexcept
{
    return _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3));
}

inline void storeInterleaved (float* destination, __m128 re, __m128 im) noexcept
{
    _mm_storeu_ps (destination, _mm_unpacklo_ps (re, im));
    _mm_storeu_ps (destination + 4, _mm_unpackhi_ps (re, im));
}

// Radix-4 butterfly on blocks holding residues 0, 2, 1, 3 (already twiddled); writes the four
// outputs in place, quarter q holding output q.
inline void butterfly4 (__m128& r0, __m128& i0, __m128& r1, __m128& i1,
                        __m128& r2, __m128& i2, __m128& r3, __m128& i3) noexcept
{
    const __m128 ar = _mm_add_ps (r0, r1), ai = _mm_add_ps (i0, i1);
    const __m128 br = _mm_sub_ps (r0, r1), bi = _mm_sub_ps (i0, i1);
    const __m128 cr = _mm_add_ps (r2, r3), ci = _mm_add_ps (i2, i3);
    const __m128 dr = _mm_sub_ps (r2, r3), di = _mm_sub_ps (i2, i3);

    r0 = _mm_add_ps (ar, cr);
    i0 = _mm_add_ps (ai, ci);
    r2 = _mm_sub_ps (ar, cr);
    i2 = _mm_sub_ps (ai, ci);
    // -i * d for output 1, +i * d for output 3.
    r1 = _mm_add_ps (br, di);
    i1 = _mm_sub_ps (bi, dr);
    r3 = _mm_sub_ps (br, di);
    i3 = _mm_add_ps (bi, dr);
}

inline void multiply (__m128& re, __m128& im, const float* twiddle) noexcept
{
    const __m128 wr = _mm_loadu_ps (twiddle);
    const __m128 wi = _mm_loadu_ps (twiddle + 4);
    const __m128 newRe = _mm_sub_ps (_mm_mul_ps (re, wr), _mm_mul_ps (im, wi));
    im = _mm_add_ps (_mm_mul_ps (re, wi), _mm_mul_ps (im, wr));
    re = newRe;
}
} // namespace

RealFft::RealFft (int order)
{
    if (order < minOrder || order > maxOrder)
        throw std::invalid_argument ("RealFft: order out of range");

    size = 1 << order;
    complexSize = size / 2;
    const int complexBits = order - 1;
    lanesInFirstPass = complexSize >= 16;
    finalRadix2 = (complexBits % 2) != 0;
    const int radix4Size = finalRadix2 ? complexSize / 2 : complexSize;

    inputOffsets.resize (static_cast<std::size_t> (complexSize));
    for (int slot = 0; slot < complexSize; ++slot)
    {
        const int plain = lanesInFirstPass ? swapLowDigits (slot) : slot;
        inputOffsets[static_cast<std::size_t> (slot)] = static_cast<std::uint32_t> (2 * bitReverse (plain, complexBits));
    }

    // W_L^n = exp(-2 pi i n / L), computed in double, stored as float.
    const auto pushTwiddle = [] (std::vector<float>& table, int runStart, int multiple, int length)
    {
        for (int lane = 0; lane < 4; ++lane)
            table.push_back (static_cast<float> (std::cos (twoPi * ((runStart + lane) * multiple % length) / length)));
        for (int lane = 0; lane < 4; ++lane)
            table.push_back (static_cast<float> (-std::sin (twoPi * ((runStart + lane) * multiple % length) / length)));
    };

    for (int span = 4; span * 4 <= radix4Size; span *= 4)
    {
        radix4Spans.push_back (span);
        radix4TwiddleStarts.push_back (radix4Twiddles.size());
        for (int j = 0; j < span; j += 4)
            for (int multiple = 1; multiple <= 3; ++multiple)
                pushTwiddle (radix4Twiddles, j, multiple, 4 * span);
    }

    if (finalRadix2)
        for (int j = 0; j < complexSize / 2; j += 4)
            pushTwiddle (radix2Twiddles, j, 1, complexSize);

    for (int k = 1; k <= complexSize / 2; k += 4)
    {
        for (int lane = 0; lane < 4; ++lane)
            splitTwiddles.push_back (static_cast<float> (0.5 * std::cos (twoPi * (k + lane) / size)));
        for (int lane = 0; lane < 4; ++lane)
            splitTwiddles.push_back (static_cast<float> (0.5 * std::sin (twoPi * (k + lane) / size)));
    }
}

void RealFft::performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies) const noexcept
{
    float* re = data + size;
    float* im = re + complexSize;

    firstRadix4Pass (data, re, im);

    for (std::size_t pass = 0; pass < radix4Spans.size(); ++pass)
        radix4Pass (re, im, radix4Spans[pass], radix4Twiddles.data() + radix4TwiddleStarts[pass]);

    if (finalRadix2)
        radix2Pass (re, im);

    splitIntoRealSpectrum (data, re, im);

    if (! onlyCalculateNonNegativeFrequencies)
        fillUpperHalf (data, size);
}

void RealFft::gatherInput (const float* data, float* re, float* im) const noexcept
{
    for (int slot = 0; slot < complexSize; slot += 4)
    {
        __m128 r, i;
        gatherFour (data, inputOffsets.data() + slot, r, i);
        _mm_storeu_ps (re + slot, r);
        _mm_storeu_ps (im + slot, i);
    }
}

void RealFft::firstRadix4Pass (const float* data, float* re, float* im) const noexcept
{
    if (! lanesInFirstPass)
    {
        gatherInput (data, re, im);

        // Too small for four groups per step: plain order, one group at a time.
        for (int g = 0; g < complexSize; g += 4)
        {
            const float ar = re[g] + re[g + 1], ai = im[g] + im[g + 1];
            const float br = re[g] - re[g + 1], bi = im[g] - im[g + 1];
            const float cr = re[g + 2] + re[g + 3], ci = im[g + 2] + im[g + 3];
            const float dr = re[g + 2] - re[g + 3], di = im[g + 2] - im[g + 3];
            re[g] = ar + cr;
            im[g] = ai + ci;
            re[g + 1] = br + di;
            im[g + 1] = bi - dr;
            re[g + 2] = ar - cr;
            im[g + 2] = ai - ci;
            re[g + 3] = br - di;
            im[g + 3] = bi + dr;
        }
        return;
    }

    // Span 1 needs no twiddles; the input is gathered straight into vectors that each hold one
    // quarter of four neighbouring groups.
    const std::uint32_t* offsets = inputOffsets.data();

    for (int c = 0; c < complexSize; c += 16)
    {
        __m128 r0, r1, r2, r3, i0, i1, i2, i3;
        gatherFour (data, offsets + c, r0, i0);
        gatherFour (data, offsets + c + 4, r1, i1);
        gatherFour (data, offsets + c + 8, r2, i2);
        gatherFour (data, offsets + c + 12, r3, i3);

        butterfly4 (r0, i0, r1, i1, r2, i2, r3, i3);

        // Back to plain order: group g's four outputs side by side.
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS (i0, i1, i2, i3);

        _mm_storeu_ps (re + c, r0);
        _mm_storeu_ps (re + c + 4, r1);
        _mm_storeu_ps (re + c + 8, r2);
        _mm_storeu_ps (re + c + 12, r3);
        _mm_storeu_ps (im + c, i0);
        _mm_storeu_ps (im + c + 4, i1);
        _mm_storeu_ps (im + c + 8, i2);
        _mm_storeu_ps (im + c + 12, i3);
    }
}

void RealFft::radix4Pass (float* re, float* im, int span, const float* twiddles) const noexcept
{
    for (int base = 0; base < complexSize; base += 4 * span)
    {
        const float* w = twiddles;

        for (int j = 0; j < span; j += 4, w += 24)
        {
            float* r = re + base + j;
            float* i = im + base + j;

            __m128 r0 = _mm_loadu_ps (r), i0 = _mm_loadu_ps (i);
            __m128 r1 = _mm_loadu_ps (r + span), i1 = _mm_loadu_ps (i + span);
            __m128 r2 = _mm_loadu_ps (r + 2 * span), i2 = _mm_loadu_ps (i + 2 * span);
            __m128 r3 = _mm_loadu_ps (r + 3 * span), i3 = _mm_loadu_ps (i + 3 * span);

            // The second quarter is residue 2 (W^2j), the third residue 1 (W^j).
            multiply (r1, i1, w + 8);
            multiply (r2, i2, w);
            multiply (r3, i3, w + 16);

            butterfly4 (r0, i0, r1, i1, r2, i2, r3, i3);

            _mm_storeu_ps (r, r0);
            _mm_storeu_ps (i, i0);
            _mm_storeu_ps (r + span, r1);
            _mm_storeu_ps (i + span, i1);
            _mm_storeu_ps (r + 2 * span, r2);
            _mm_storeu_ps (i + 2 * span, i2);
            _mm_storeu_ps (r + 3 * span, r3);
            _mm_storeu_ps (i + 3 * span, i3);
        }
    }
}

void RealFft::radix2Pass (float* re, float* im) const noexcept
{
    const int half = complexSize / 2;
    const float* w = radix2Twiddles.data();

    for (int j = 0; j < half; j += 4, w += 8)
    {
        const __m128 r0 = _mm_loadu_ps (re + j), i0 = _mm_loadu_ps (im + j);
        __m128 r1 = _mm_loadu_ps (re + j + half), i1 = _mm_loadu_ps (im + j + half);
        multiply (r1, i1, w);

        _mm_storeu_ps (re + j, _mm_add_ps (r0, r1));
        _mm_storeu_ps (im + j, _mm_add_ps (i0, i1));
        _mm_storeu_ps (re + j + half, _mm_sub_ps (r0, r1));
        _mm_storeu_ps (im + j + half, _mm_sub_ps (i0, i1));
    }
}

void RealFft::splitIntoRealSpectrum (float* data, const float* re, const float* im) const noexcept
{
    // Bins k and M - k come from Z[k] and Z[M - k]: with E = (Z[k] + conj Z[M-k]) / 2,
    // D = (Z[k] - conj Z[M-k]) / 2 and P = -i W_N^k D, X[k] = E + P and X[M-k] = conj (E - P).
    // Writes go to the lower half only, below the working arrays, except X[M] at the end.
    const int m = complexSize;
    const float re0 = re[0];
    const float im0 = im[0];
    const __m128 half = _mm_set1_ps (0.5f);
    const float* w = splitTwiddles.data();

    for (int k = 1; k <= m / 2 - 3; k += 4, w += 8)
    {
        const __m128 zr = _mm_loadu_ps (re + k), zi = _mm_loadu_ps (im + k);
        const __m128 mr = reversed (_mm_loadu_ps (re + m - k - 3));
        const __m128 mi = reversed (_mm_loadu_ps (im + m - k - 3));
        const __m128 halfCos = _mm_loadu_ps (w), halfSin = _mm_loadu_ps (w + 4);

        const __m128 er = _mm_mul_ps (half, _mm_add_ps (zr, mr));
        const __m128 ei = _mm_mul_ps (half, _mm_sub_ps (zi, mi));
        const __m128 dr = _mm_sub_ps (zr, mr);
        const __m128 di = _mm_add_ps (zi, mi);
        const __m128 pr = _mm_sub_ps (_mm_mul_ps (halfCos, di), _mm_mul_ps (halfSin, dr));
        const __m128 pi = _mm_sub_ps (_mm_setzero_ps(), _mm_add_ps (_mm_mul_ps (halfCos, dr), _mm_mul_ps (halfSin, di)));

        storeInterleaved (data + 2 * k, _mm_add_ps (er, pr), _mm_add_ps (ei, pi));
        // Lane j is bin M - k - j: reverse to store ascending.
        storeInterleaved (data + 2 * (m - k - 3), reversed (_mm_sub_ps (er, pr)), reversed (_mm_sub_ps (pi, ei)));
    }

    data[0] = re0 + im0;
    data[1] = 0.0f;
    data[2 * m] = re0 - im0;
    data[2 * m + 1] = 0.0f;
}

void RealFft::fillUpperHalf (float* data, int n) noexcept
{
    // X[N - k] = conj X[k]; two bins per vector, swapped and with the imaginary parts negated.
    const int m = n / 2;
    const __m128 imaginarySigns = _mm_set_ps (-0.0f, 0.0f, -0.0f, 0.0f);

    const auto conjugatePair = [data, n, imaginarySigns] (int bin) noexcept
    {
        const __m128 pair = _mm_loadu_ps (data + 2 * bin);
        const __m128 swapped = _mm_shuffle_ps (pair, pair, _MM_SHUFFLE (1, 0, 3, 2));
        _mm_storeu_ps (data + 2 * (n - bin - 1), _mm_xor_ps (swapped, imaginarySigns));
    };

    // Bins 1 .. M - 1: four at a time, then a last pair, then the odd one at M - 1.
    int k = 1;
    for (; k + 3 <= m - 1; k += 4)
    {
        conjugatePair (k);
        conjugatePair (k + 2);
    }
    for (; k + 1 <= m - 1; k += 2)
        conjugatePair (k);

    data[2 * (m + 1)] = data[2 * (m - 1)];
    data[2 * (m + 1) + 1] = -data[2 * (m - 1) + 1];
}
