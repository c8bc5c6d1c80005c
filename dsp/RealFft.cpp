#include "dsp/RealFft.h"

#include <cmath>
#include <stdexcept>

#include "dsp/simd/Lanes.h"

// Working layout: the N reals are read as M = N/2 complex values z[n] = x[2n] + i x[2n+1], gathered
// in bit-reversed order into separate real and imaginary arrays in the upper half of the caller's
// buffer. Decimation-in-time passes then run in place: a radix-4 pass of span 1 (four groups per
// lane step, transposed on the way out), radix-4 passes of span 4, 16, ..., and a final radix-2 pass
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
inline void gatherFour (const float* data, const std::uint32_t* offsets, FloatLanes& re, FloatLanes& im) noexcept
{
    const FloatLanes pairs01 = Lane::fromPairs (data + offsets[0], data + offsets[1]);
    const FloatLanes pairs23 = Lane::fromPairs (data + offsets[2], data + offsets[3]);
    re = Lane::evens (pairs01, pairs23);
    im = Lane::odds (pairs01, pairs23);
}

inline FloatLanes reversed (FloatLanes v) noexcept
{
    return Lane::reversed (v);
}

inline void storeInterleaved (float* destination, FloatLanes re, FloatLanes im) noexcept
{
    Lane::storeUnaligned (destination, Lane::interleavedLow (re, im));
    Lane::storeUnaligned (destination + 4, Lane::interleavedHigh (re, im));
}

// Radix-4 butterfly on blocks holding residues 0, 2, 1, 3 (already twiddled); writes the four
// outputs in place, quarter q holding output q.
inline void butterfly4 (FloatLanes& r0, FloatLanes& i0, FloatLanes& r1, FloatLanes& i1,
                        FloatLanes& r2, FloatLanes& i2, FloatLanes& r3, FloatLanes& i3) noexcept
{
    const FloatLanes ar = Lane::add (r0, r1), ai = Lane::add (i0, i1);
    const FloatLanes br = Lane::sub (r0, r1), bi = Lane::sub (i0, i1);
    const FloatLanes cr = Lane::add (r2, r3), ci = Lane::add (i2, i3);
    const FloatLanes dr = Lane::sub (r2, r3), di = Lane::sub (i2, i3);

    r0 = Lane::add (ar, cr);
    i0 = Lane::add (ai, ci);
    r2 = Lane::sub (ar, cr);
    i2 = Lane::sub (ai, ci);
    // -i * d for output 1, +i * d for output 3.
    r1 = Lane::add (br, di);
    i1 = Lane::sub (bi, dr);
    r3 = Lane::sub (br, di);
    i3 = Lane::add (bi, dr);
}

inline void multiply (FloatLanes& re, FloatLanes& im, const float* twiddle) noexcept
{
    const FloatLanes wr = Lane::loadUnaligned (twiddle);
    const FloatLanes wi = Lane::loadUnaligned (twiddle + 4);
    const FloatLanes newRe = Lane::sub (Lane::mul (re, wr), Lane::mul (im, wi));
    im = Lane::add (Lane::mul (re, wi), Lane::mul (im, wr));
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
        FloatLanes r, i;
        gatherFour (data, inputOffsets.data() + slot, r, i);
        Lane::storeUnaligned (re + slot, r);
        Lane::storeUnaligned (im + slot, i);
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
        FloatLanes r0, r1, r2, r3, i0, i1, i2, i3;
        gatherFour (data, offsets + c, r0, i0);
        gatherFour (data, offsets + c + 4, r1, i1);
        gatherFour (data, offsets + c + 8, r2, i2);
        gatherFour (data, offsets + c + 12, r3, i3);

        butterfly4 (r0, i0, r1, i1, r2, i2, r3, i3);

        // Back to plain order: group g's four outputs side by side.
        Lane::transpose (r0, r1, r2, r3);
        Lane::transpose (i0, i1, i2, i3);

        Lane::storeUnaligned (re + c, r0);
        Lane::storeUnaligned (re + c + 4, r1);
        Lane::storeUnaligned (re + c + 8, r2);
        Lane::storeUnaligned (re + c + 12, r3);
        Lane::storeUnaligned (im + c, i0);
        Lane::storeUnaligned (im + c + 4, i1);
        Lane::storeUnaligned (im + c + 8, i2);
        Lane::storeUnaligned (im + c + 12, i3);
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

            FloatLanes r0 = Lane::loadUnaligned (r), i0 = Lane::loadUnaligned (i);
            FloatLanes r1 = Lane::loadUnaligned (r + span), i1 = Lane::loadUnaligned (i + span);
            FloatLanes r2 = Lane::loadUnaligned (r + 2 * span), i2 = Lane::loadUnaligned (i + 2 * span);
            FloatLanes r3 = Lane::loadUnaligned (r + 3 * span), i3 = Lane::loadUnaligned (i + 3 * span);

            // The second quarter is residue 2 (W^2j), the third residue 1 (W^j).
            multiply (r1, i1, w + 8);
            multiply (r2, i2, w);
            multiply (r3, i3, w + 16);

            butterfly4 (r0, i0, r1, i1, r2, i2, r3, i3);

            Lane::storeUnaligned (r, r0);
            Lane::storeUnaligned (i, i0);
            Lane::storeUnaligned (r + span, r1);
            Lane::storeUnaligned (i + span, i1);
            Lane::storeUnaligned (r + 2 * span, r2);
            Lane::storeUnaligned (i + 2 * span, i2);
            Lane::storeUnaligned (r + 3 * span, r3);
            Lane::storeUnaligned (i + 3 * span, i3);
        }
    }
}

void RealFft::radix2Pass (float* re, float* im) const noexcept
{
    const int half = complexSize / 2;
    const float* w = radix2Twiddles.data();

    for (int j = 0; j < half; j += 4, w += 8)
    {
        const FloatLanes r0 = Lane::loadUnaligned (re + j), i0 = Lane::loadUnaligned (im + j);
        FloatLanes r1 = Lane::loadUnaligned (re + j + half), i1 = Lane::loadUnaligned (im + j + half);
        multiply (r1, i1, w);

        Lane::storeUnaligned (re + j, Lane::add (r0, r1));
        Lane::storeUnaligned (im + j, Lane::add (i0, i1));
        Lane::storeUnaligned (re + j + half, Lane::sub (r0, r1));
        Lane::storeUnaligned (im + j + half, Lane::sub (i0, i1));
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
    const FloatLanes half = FloatLanes::broadcast (0.5f);
    const float* w = splitTwiddles.data();

    for (int k = 1; k <= m / 2 - 3; k += 4, w += 8)
    {
        const FloatLanes zr = Lane::loadUnaligned (re + k), zi = Lane::loadUnaligned (im + k);
        const FloatLanes mr = reversed (Lane::loadUnaligned (re + m - k - 3));
        const FloatLanes mi = reversed (Lane::loadUnaligned (im + m - k - 3));
        const FloatLanes halfCos = Lane::loadUnaligned (w), halfSin = Lane::loadUnaligned (w + 4);

        const FloatLanes er = Lane::mul (half, Lane::add (zr, mr));
        const FloatLanes ei = Lane::mul (half, Lane::sub (zi, mi));
        const FloatLanes dr = Lane::sub (zr, mr);
        const FloatLanes di = Lane::add (zi, mi);
        const FloatLanes pr = Lane::sub (Lane::mul (halfCos, di), Lane::mul (halfSin, dr));
        const FloatLanes pi = Lane::sub (FloatLanes::zero(), Lane::add (Lane::mul (halfCos, dr), Lane::mul (halfSin, di)));

        storeInterleaved (data + 2 * k, Lane::add (er, pr), Lane::add (ei, pi));
        // Lane j is bin M - k - j: reverse to store ascending.
        storeInterleaved (data + 2 * (m - k - 3), reversed (Lane::sub (er, pr)), reversed (Lane::sub (pi, ei)));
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
    const FloatLanes imaginarySigns = FloatLanes::of (0.0f, -0.0f, 0.0f, -0.0f);

    const auto conjugatePair = [data, n, imaginarySigns] (int bin) noexcept
    {
        const FloatLanes pair = Lane::loadUnaligned (data + 2 * bin);
        const FloatLanes swapped = Lane::swappedHalves (pair);
        Lane::storeUnaligned (data + 2 * (n - bin - 1), Lane::bitXor (swapped, imaginarySigns));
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
