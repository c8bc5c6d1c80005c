#include "dsp/TapeChannelQuad.h"

#include <cmath>
#include <cstring>

namespace
{
__m128 select (__m128 mask, __m128 yes, __m128 no) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, yes), _mm_andnot_ps (mask, no));
}

__m128 absolute (__m128 v) noexcept
{
    return _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
}

// e^x for the lanes that need it, from the same library function as the channel alone: at high
// drive the model's step amplifies a last-bit difference of the exponential into an audible
// one, so every lane must see exactly the value a lone channel sees.
__m128 exponent (__m128 x, int laneBits) noexcept
{
    alignas (16) float v[4];
    _mm_store_ps (v, x);
    for (int i = 0; i < 4; ++i)
        v[i] = (laneBits >> i) & 1 ? std::exp (v[i]) : 0.0f;
    return _mm_load_ps (v);
}

// Zero for zeros and denormals (any sign), the value otherwise.
__m128 flushDenormals (__m128 v) noexcept
{
    const __m128i exponentBits = _mm_and_si128 (_mm_castps_si128 (v), _mm_set1_epi32 (0x7f800000));
    const __m128 isTiny = _mm_castsi128_ps (_mm_cmpeq_epi32 (exponentBits, _mm_setzero_si128()));
    return _mm_andnot_ps (isTiny, v);
}
} // namespace

//==============================================================================
__m128 TapeChannelQuad::Lanes::slope (__m128 h, __m128 m) const noexcept
{
    const __m128 q = _mm_div_ps (_mm_add_ps (h, _mm_mul_ps (meanField, m)), shape);

    // The Langevin function and its slope: the series near zero, one exponential elsewhere
    // (both are evaluated, each lane keeps its own).
    const __m128 absQ = absolute (q);
    const __m128 nearZero = _mm_cmplt_ps (absQ, _mm_set1_ps (0.3f));

    const __m128 q2 = _mm_mul_ps (q, q);
    __m128 seriesL = _mm_add_ps (_mm_set1_ps (2.0f / 945.0f), _mm_mul_ps (q2, _mm_set1_ps (-1.0f / 4725.0f)));
    seriesL = _mm_add_ps (_mm_set1_ps (-1.0f / 45.0f), _mm_mul_ps (q2, seriesL));
    seriesL = _mm_add_ps (_mm_set1_ps (1.0f / 3.0f), _mm_mul_ps (q2, seriesL));
    seriesL = _mm_mul_ps (q, seriesL);
    __m128 seriesS = _mm_add_ps (_mm_set1_ps (-1.0f / 675.0f), _mm_mul_ps (q2, _mm_set1_ps (2.0f / 10395.0f)));
    seriesS = _mm_add_ps (_mm_set1_ps (2.0f / 189.0f), _mm_mul_ps (q2, seriesS));
    seriesS = _mm_add_ps (_mm_set1_ps (-1.0f / 15.0f), _mm_mul_ps (q2, seriesS));
    seriesS = _mm_add_ps (_mm_set1_ps (1.0f / 3.0f), _mm_mul_ps (q2, seriesS));

    const __m128 one = _mm_set1_ps (1.0f);
    const int needExponent = ~_mm_movemask_ps (nearZero) & 15;
    const __m128 e = exponent (_mm_mul_ps (_mm_set1_ps (-2.0f), absQ), needExponent);
    const __m128 oneMinusE = _mm_sub_ps (one, e);
    const __m128 inverseQ = _mm_div_ps (one, q);
    const __m128 signOfQ = _mm_and_ps (q, _mm_set1_ps (-0.0f));
    const __m128 coth = _mm_or_ps (absolute (_mm_div_ps (_mm_add_ps (one, e), oneMinusE)), signOfQ);
    const __m128 fullL = _mm_sub_ps (coth, inverseQ);
    const __m128 fullS = _mm_sub_ps (_mm_mul_ps (inverseQ, inverseQ),
                                     _mm_div_ps (_mm_mul_ps (_mm_set1_ps (4.0f), e), _mm_mul_ps (oneMinusE, oneMinusE)));

    const __m128 langevin = select (nearZero, seriesL, fullL);
    const __m128 langevinSlope = select (nearZero, seriesS, fullS);

    const __m128 anhysteretic = _mm_mul_ps (saturation, langevin);
    const __m128 anhystereticSlope = _mm_mul_ps (_mm_div_ps (saturation, shape), langevinSlope);
    const __m128 gap = _mm_sub_ps (anhysteretic, m);
    const __m128 denominator = _mm_sub_ps (_mm_mul_ps (direction, coercivity), _mm_mul_ps (meanField, gap));
    const __m128 onePlusC = _mm_add_ps (one, reversibility);

    const __m128 full = _mm_add_ps (_mm_div_ps (_mm_div_ps (gap, denominator), onePlusC),
                                    _mm_mul_ps (_mm_div_ps (reversibility, onePlusC), anhystereticSlope));
    const __m128 degenerate = _mm_cmplt_ps (absolute (denominator), _mm_set1_ps (1.0e-9f));
    return select (degenerate, anhystereticSlope, full);
}

__m128 TapeChannelQuad::Lanes::step (__m128 x) noexcept
{
    const __m128 h0 = previousField;
    const __m128 m0 = magnetisation;
    const __m128 h = _mm_mul_ps (x, driveGain);
    const __m128 dH = _mm_sub_ps (h, h0);
    const __m128 absDH = absolute (dH);

    // Tiny changes keep the previous direction, so noise does not flip the loop.
    const __m128 turns = _mm_cmpgt_ps (absDH, _mm_set1_ps (1.0e-6f));
    const __m128 newDirection = select (_mm_cmpgt_ps (dH, _mm_setzero_ps()), _mm_set1_ps (1.0f), _mm_set1_ps (-1.0f));
    direction = select (turns, newDirection, direction);

    const __m128 half = _mm_mul_ps (_mm_set1_ps (0.5f), dH);
    const __m128 k1 = slope (h0, m0);
    const __m128 hHalf = _mm_add_ps (h0, half);
    const __m128 k2 = slope (hHalf, _mm_add_ps (m0, _mm_mul_ps (half, k1)));
    __m128 m;

    if (fourthOrder)
    {
        const __m128 k3 = slope (hHalf, _mm_add_ps (m0, _mm_mul_ps (half, k2)));
        const __m128 k4 = slope (_mm_add_ps (h0, dH), _mm_add_ps (m0, _mm_mul_ps (dH, k3)));
        const __m128 two = _mm_set1_ps (2.0f);
        __m128 sum = _mm_add_ps (k1, _mm_mul_ps (two, k2));
        sum = _mm_add_ps (sum, _mm_mul_ps (two, k3));
        sum = _mm_add_ps (sum, k4);
        m = _mm_add_ps (m0, _mm_mul_ps (_mm_div_ps (dH, _mm_set1_ps (6.0f)), sum));
    }
    else
    {
        m = _mm_add_ps (m0, _mm_mul_ps (dH, k2));
    }

    // No step at all for a field that did not move (NaN compares false and steps, as alone).
    const __m128 still = _mm_cmplt_ps (absDH, _mm_set1_ps (1.0e-9f));
    m = select (still, m0, m);

    const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (m, m), _mm_setzero_ps());
    m = _mm_and_ps (finite, m);

    const __m128 limit = _mm_mul_ps (_mm_set1_ps (1.05f), saturation);
    m = _mm_min_ps (_mm_max_ps (m, _mm_sub_ps (_mm_setzero_ps(), limit)), limit);

    previousField = flushDenormals (h);
    magnetisation = flushDenormals (m);
    return magnetisation;
}

//==============================================================================
void TapeChannelQuad::prepare (int oversamplingFactor)
{
    oversampler.prepare (oversamplingFactor);
    runningCount = 4;
}

void TapeChannelQuad::resetLanes (int laneMask) noexcept
{
    oversampler.resetLanes (laneMask);
}

void TapeChannelQuad::process (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output,
                               int count) noexcept
{
    if (count != runningCount)
    {
        if (count < 4)
            oversampler.holdUpperLanes();
        else
            oversampler.resumeUpperLanes();
        runningCount = count;
    }

    alignas (16) float pre[4] = {}, saturation[4] = { 1, 1, 1, 1 }, shape[4] = { 1, 1, 1, 1 }, meanField[4] = {},
                      reversibility[4] = {}, coercivity[4] = { 1, 1, 1, 1 }, driveGain[4] = {}, magnetisation[4] = {},
                      previousField[4] = {}, direction[4] = { 1, 1, 1, 1 }, mix[4] = {};

    for (int i = 0; i < count; ++i)
    {
        auto& t = *tapes[(size_t) i];
        pre[i] = t.processInput (input[i]);
        saturation[i] = t.saturation;
        shape[i] = t.anhystereticShape;
        meanField[i] = t.meanField;
        reversibility[i] = t.reversibility;
        coercivity[i] = t.coercivity;
        driveGain[i] = t.driveGain;
        magnetisation[i] = t.magnetisation;
        previousField[i] = t.previousField;
        direction[i] = t.direction;
        mix[i] = t.saturationMix;
    }

    Lanes lanes { _mm_load_ps (saturation), _mm_load_ps (shape), _mm_load_ps (meanField), _mm_load_ps (reversibility),
                  _mm_load_ps (coercivity), _mm_load_ps (driveGain), _mm_load_ps (magnetisation),
                  _mm_load_ps (previousField), _mm_load_ps (direction), tapes[0]->useFourthOrder != 0 };

    const __m128 wetShare = _mm_load_ps (mix);
    const __m128 dryShare = _mm_sub_ps (_mm_set1_ps (1.0f), wetShare);

    __m128 sub[4];
    oversampler.processUp (_mm_load_ps (pre), sub);
    for (int j = 0; j < oversampler.getFactor(); ++j)
        sub[j] = _mm_add_ps (_mm_mul_ps (dryShare, sub[j]), _mm_mul_ps (wetShare, lanes.step (sub[j])));

    alignas (16) float shaped[4];
    _mm_store_ps (shaped, oversampler.processDown (sub));
    _mm_store_ps (magnetisation, lanes.magnetisation);
    _mm_store_ps (previousField, lanes.previousField);
    _mm_store_ps (direction, lanes.direction);

    for (int i = 0; i < count; ++i)
    {
        auto& t = *tapes[(size_t) i];
        t.magnetisation = magnetisation[i];
        t.previousField = previousField[i];
        t.direction = direction[i];
        output[i] = t.processOutput (shaped[i]);
    }
}
