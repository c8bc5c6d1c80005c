#include "dsp/TapeChannelQuad.h"

#include "dsp/SimdPath.h"

#include "dsp/LaneMath.h"
#include "dsp/TransportLanesKernel.h"
#include "dsp/simd/LaneFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using LaneMath::absolute;
using LaneMath::select;

// Zero for zeros and denormals (any sign), the value otherwise.
__m128 flushDenormals (__m128 v) noexcept
{
    const __m128i exponentBits = _mm_and_si128 (_mm_castps_si128 (v), _mm_set1_epi32 (0x7f800000));
    const __m128 isTiny = _mm_castsi128_ps (_mm_cmpeq_epi32 (exponentBits, _mm_setzero_si128()));
    return _mm_andnot_ps (isTiny, v);
}
} // namespace

//==============================================================================
void TapeChannelQuad::Lanes::takeSettings() noexcept
{
    model = HysteresisModel<FloatLanes>::of (FloatLanes { saturation }, FloatLanes { shape }, FloatLanes { meanField },
                                             FloatLanes { reversibility }, FloatLanes { coercivity });
}

VELLOMAR_KERNEL __m128 TapeChannelQuad::Lanes::integrate (__m128 h0, __m128 m0, __m128 dH) const noexcept
{
    return model.integrate (FloatLanes { direction }, FloatLanes { h0 }, FloatLanes { m0 }, FloatLanes { dH }, fourthOrder).v;
}

// Equal sub-steps, at most 16, for each lane as alone (a NaN change takes one step); the lanes
// run the largest count, each stopping after its own.
VELLOMAR_KERNEL __m128 TapeChannelQuad::Lanes::integrateInSubSteps (__m128 h0, __m128 m0, __m128 dH, __m128 wanted) const noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 capped = select (_mm_cmpord_ps (wanted, wanted), _mm_min_ps (wanted, _mm_set1_ps (16.0f)), one);
    const __m128 truncated = _mm_cvtepi32_ps (_mm_cvttps_epi32 (capped));
    const __m128 steps = _mm_max_ps (_mm_add_ps (truncated, _mm_and_ps (_mm_cmplt_ps (truncated, capped), one)), one);
    const __m128 stepField = _mm_div_ps (dH, steps);

    alignas (16) float counts[4];
    _mm_store_ps (counts, steps);
    const int mostSteps = (int) std::max (std::max (counts[0], counts[1]), std::max (counts[2], counts[3]));

    __m128 m = m0;
    __m128 at = h0;
    for (int i = 0; i < mostSteps; ++i)
    {
        m = select (_mm_cmplt_ps (_mm_set1_ps ((float) i), steps), integrate (at, m, stepField), m);
        at = _mm_add_ps (at, stepField);
    }
    return m;
}

template <bool subSteps>
VELLOMAR_KERNEL __m128 TapeChannelQuad::Lanes::step (__m128 x) noexcept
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

    __m128 m = subSteps ? integrateInSubSteps (h0, m0, dH, _mm_mul_ps (absDH, subStepsPerUnitField)) : integrate (h0, m0, dH);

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

VELLOMAR_KERNEL bool TapeChannelQuad::Lanes::needsSubSteps (const __m128* sub, int count) const noexcept
{
    __m128 before = previousField, large = _mm_setzero_ps();
    for (int j = 0; j < count; ++j)
    {
        const __m128 h = _mm_mul_ps (sub[j], driveGain);
        large = _mm_or_ps (large, _mm_cmpgt_ps (_mm_mul_ps (absolute (_mm_sub_ps (h, before)), subStepsPerUnitField), _mm_set1_ps (1.0f)));
        before = h;
    }
    return _mm_movemask_ps (large) != 0;
}

// Built once, for plain SSE2; rare, and the same samples either way.
__attribute__ ((noinline)) void TapeChannelQuad::runSubSteppedModel (__m128* sub, int factor) noexcept
{
    for (int j = 0; j < factor; ++j)
        sub[j] = _mm_add_ps (_mm_mul_ps (dryShare, sub[j]), _mm_mul_ps (wetShare, hysteresis.step<true> (sub[j])));
}

//==============================================================================
namespace
{
std::array<WowFlutterModulator*, 4> modulatorsOf (const std::array<qvsp_tape_hysteresis*, 4>& t) noexcept
{
    return { &t[0]->modulator, &t[1]->modulator, &t[2]->modulator, &t[3]->modulator };
}

} // namespace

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

namespace
{
using LaneMath::gather;
using LaneMath::scatter;

std::array<qvsp_filter_velkin*, 4> highShelvesOf (const std::array<qvsp_tape_hysteresis*, 4>& t) noexcept
{
    return { &t[0]->tone.highShelf, &t[1]->tone.highShelf, &t[2]->tone.highShelf, &t[3]->tone.highShelf };
}

std::array<qvsp_filter_velkin*, 4> lowShelvesOf (const std::array<qvsp_tape_hysteresis*, 4>& t) noexcept
{
    return { &t[0]->tone.lowShelf, &t[1]->tone.lowShelf, &t[2]->tone.lowShelf, &t[3]->tone.lowShelf };
}

std::array<qvsp_filter_rbj*, 4> preEmphasisOf (const std::array<qvsp_tape_hysteresis*, 4>& t) noexcept
{
    return { &t[0]->preEmphasis, &t[1]->preEmphasis, &t[2]->preEmphasis, &t[3]->preEmphasis };
}

std::array<qvsp_filter_rbj*, 4> deEmphasisOf (const std::array<qvsp_tape_hysteresis*, 4>& t) noexcept
{
    return { &t[0]->deEmphasis, &t[1]->deEmphasis, &t[2]->deEmphasis, &t[3]->deEmphasis };
}
} // namespace

void TapeChannelQuad::OnePoleLanes::takeCoefficients (const std::array<qvsp_filter_velkin*, 4>& f) noexcept
{
    b0 = gather (f, &qvsp_filter_velkin::b0);
    b1 = gather (f, &qvsp_filter_velkin::b1);
    a1 = gather (f, &qvsp_filter_velkin::a1);
}

void TapeChannelQuad::OnePoleLanes::take (const std::array<qvsp_filter_velkin*, 4>& f) noexcept
{
    takeCoefficients (f);
    x1 = gather (f, &qvsp_filter_velkin::x1);
    y1 = gather (f, &qvsp_filter_velkin::y1);
    y2 = gather (f, &qvsp_filter_velkin::y2);
}

void TapeChannelQuad::OnePoleLanes::give (const std::array<qvsp_filter_velkin*, 4>& f) const noexcept
{
    scatter (x1, f, &qvsp_filter_velkin::x1);
    scatter (y1, f, &qvsp_filter_velkin::y1);
    scatter (y2, f, &qvsp_filter_velkin::y2);
}

VELLOMAR_KERNEL __m128 TapeChannelQuad::OnePoleLanes::process (__m128 x) noexcept
{
    const __m128 y = _mm_add_ps (_mm_add_ps (_mm_mul_ps (b1, x1), _mm_mul_ps (b0, x)), _mm_mul_ps (a1, y1));
    y2 = y1;
    x1 = x;
    y1 = y;
    return y;
}

VELLOMAR_KERNEL __m128 TapeChannelQuad::DcBlockLanes::process (__m128 x) noexcept
{
    const __m128 y = _mm_add_ps (_mm_mul_ps (gain, _mm_sub_ps (x, x1)), _mm_mul_ps (pole, y1));
    x1 = x;
    y1 = flushDenormals (y);
    return y1;
}

void TapeChannelQuad::takeToneSettings (const std::array<qvsp_tape_hysteresis*, 4>& tapes) noexcept
{
    highShelf.takeCoefficients (highShelvesOf (tapes));
    lowShelf.takeCoefficients (lowShelvesOf (tapes));
}

void TapeChannelQuad::beginBlock (const std::array<qvsp_tape_hysteresis*, 4>& tapes) noexcept
{
    using T = qvsp_tape_hysteresis;
    hysteresis.saturation = gather (tapes, &T::saturation);
    hysteresis.shape = gather (tapes, &T::anhystereticShape);
    hysteresis.meanField = gather (tapes, &T::meanField);
    hysteresis.reversibility = gather (tapes, &T::reversibility);
    hysteresis.coercivity = gather (tapes, &T::coercivity);
    hysteresis.driveGain = gather (tapes, &T::driveGain);
    hysteresis.magnetisation = gather (tapes, &T::magnetisation);
    hysteresis.previousField = gather (tapes, &T::previousField);
    hysteresis.direction = gather (tapes, &T::direction);
    hysteresis.fourthOrder = tapes[0]->useFourthOrder != 0;
    hysteresis.subStepsPerUnitField = _mm_set1_ps (tapes[0]->subStepsPerUnitField());
    hysteresis.takeSettings();

    wetShare = gather (tapes, &T::saturationMix);
    dryShare = _mm_sub_ps (_mm_set1_ps (1.0f), wetShare);

    dcBlock.pole = gather (tapes, &T::dcBlockPole);
    dcBlock.gain = gather (tapes, &T::dcBlockGain);
    dcBlock.x1 = gather (tapes, &T::dcBlockInput);
    dcBlock.y1 = gather (tapes, &T::dcBlockOutput);
    preEmphasis.take (preEmphasisOf (tapes));
    deEmphasis.take (deEmphasisOf (tapes));
    highShelf.take (highShelvesOf (tapes));
    lowShelf.take (lowShelvesOf (tapes));
    transport.take (modulatorsOf (tapes));
}

void TapeChannelQuad::endBlock (const std::array<qvsp_tape_hysteresis*, 4>& tapes) noexcept
{
    using T = qvsp_tape_hysteresis;
    scatter (hysteresis.magnetisation, tapes, &T::magnetisation);
    scatter (hysteresis.previousField, tapes, &T::previousField);
    scatter (hysteresis.direction, tapes, &T::direction);
    scatter (dcBlock.x1, tapes, &T::dcBlockInput);
    scatter (dcBlock.y1, tapes, &T::dcBlockOutput);
    preEmphasis.give (preEmphasisOf (tapes));
    deEmphasis.give (deEmphasisOf (tapes));
    highShelf.give (highShelvesOf (tapes));
    lowShelf.give (lowShelvesOf (tapes));
    transport.give (modulatorsOf (tapes));
}

void TapeChannelQuad::process (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output,
                               int count) noexcept
{
    if (SimdPath::useAvx())
        processAvx (tapes, input, output, count);
    else
        processBaseline (tapes, input, output, count);
}

VELLOMAR_AVX_BUILD void TapeChannelQuad::processAvx (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input,
                                                      float* output, int count) noexcept
{
    processLanes (tapes, input, output, count);
}

VELLOMAR_BASELINE_BUILD void TapeChannelQuad::processBaseline (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input,
                                       float* output, int count) noexcept
{
    processLanes (tapes, input, output, count);
}

VELLOMAR_KERNEL void TapeChannelQuad::processLanes (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input,
                                                    float* output, int count) noexcept
{
    if (count != runningCount)
    {
        if (count < 4)
            oversampler.holdUpperLanes();
        else
            oversampler.resumeUpperLanes();
        runningCount = count;
    }

    // Resting lanes keep every value they had.
    __m128 before[21];
    if (count < 4)
    {
        __m128* b = before;
        for (auto v : { hysteresis.magnetisation, hysteresis.previousField, hysteresis.direction, dcBlock.x1, dcBlock.y1 })
            *b++ = v;
        for (auto* f : { &preEmphasis, &deEmphasis })
            for (auto v : { f->x1, f->x2, f->y1, f->y2, f->offset })
                *b++ = v.v;
        for (auto* f : { &highShelf, &lowShelf })
            for (auto v : { f->x1, f->y1, f->y2 })
                *b++ = v;
    }

    alignas (16) float in[4] = {};
    if (count == 4)
        _mm_store_ps (in, _mm_loadu_ps (input));
    else
        for (int i = 0; i < count; ++i)
            in[i] = input[i];

    // A non-finite sample would stay in the emphasis filters' history for good; it is silence.
    __m128 x = _mm_load_ps (in);
    x = _mm_and_ps (_mm_cmpeq_ps (_mm_sub_ps (x, x), _mm_setzero_ps()), x);

    __m128 sub[4];
    // Without oversampling the filters would only pass the sample through.
    const int factor = oversampler.getFactor();
    const __m128 emphasised = preEmphasis.process (FloatLanes { x }).v;
    if (factor == 1)
        sub[0] = emphasised;
    else
        oversampler.processUp (emphasised, sub);

    // Only loud treble moves the field far enough between sub-samples to need sub-steps; then
    // the model takes them, in code of its own, so the usual path stays as short as it was.
    if (hysteresis.needsSubSteps (sub, factor))
        runSubSteppedModel (sub, factor);
    else
        for (int j = 0; j < factor; ++j)
            sub[j] = _mm_add_ps (_mm_mul_ps (dryShare, sub[j]), _mm_mul_ps (wetShare, hysteresis.step<false> (sub[j])));

    const __m128 atHostRate = factor == 1 ? sub[0] : oversampler.processDown (sub);
    const __m128 blocked = dcBlock.process (atHostRate);
    const __m128 shaped = lowShelf.process (highShelf.process (deEmphasis.process (FloatLanes { blocked }).v));

    if (count < 4)
    {
        const __m128 running = _mm_castsi128_ps (_mm_setr_epi32 (-1, count > 1 ? -1 : 0, 0, 0));
        const __m128* b = before;
        auto keep = [running, &b] (__m128& now) { now = select (running, now, *b++); };
        auto keepLanes = [running, &b] (FloatLanes& now) { now.v = select (running, now.v, *b++); };
        keep (hysteresis.magnetisation);
        keep (hysteresis.previousField);
        keep (hysteresis.direction);
        keep (dcBlock.x1);
        keep (dcBlock.y1);
        for (auto* f : { &preEmphasis, &deEmphasis })
        {
            keepLanes (f->x1);
            keepLanes (f->x2);
            keepLanes (f->y1);
            keepLanes (f->y2);
            keepLanes (f->offset);
        }
        for (auto* f : { &highShelf, &lowShelf })
        {
            keep (f->x1);
            keep (f->y1);
            keep (f->y2);
        }
    }

    // The owner sets the wow depth before every sample.
    const __m128 wowDepth = _mm_setr_ps (tapes[0]->modulator.wowDepth, tapes[1]->modulator.wowDepth,
                                         tapes[2]->modulator.wowDepth, tapes[3]->modulator.wowDepth);
    const __m128 y = transport.runFor (shaped, wowDepth, count);
    if (count == 4)
    {
        _mm_storeu_ps (output, y);
        return;
    }
    alignas (16) float out[4];
    _mm_store_ps (out, y);
    for (int i = 0; i < count; ++i)
        output[i] = out[i];
}
