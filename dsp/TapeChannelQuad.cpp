/*
 * Runs four tape channels side by side, one per SSE lane: each sample is pre-emphasised,
 * optionally oversampled around a hysteresis model blended with its dry signal, brought back to
 * the host rate, then DC-blocked, de-emphasised, shelved and passed through the transport with
 * each tape's wow depth. beginBlock must run first: it hands each tape's hysteresis and filter
 * records their lane through runIn and gathers mix, DC-block, emphasis, shelf and modulator
 * settings into the shared lane state. process handles one frame of up to four channels, and
 * processRun handles whole four-lane runs in stretches of 64. Each public entry picks the AVX2 or
 * the baseline build from avxAllowed, and both builds inline the same kernel body. runningCount
 * records how many lanes the last call used, so the oversampler's upper lanes are held or resumed
 * only when that number changes.
 */
#include "dsp/TapeChannelQuad.h"

#include "dsp/SimdPath.h"

#include "dsp/HysteresisLanesKernel.h"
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
using Lane::flushDenormal;
} // namespace

// Out of line, so the usual path stays short; loud treble spends most of its time here, so it
// is built for plain SSE2 and for AVX2 too (the same samples either way).
VELLOMAR_KERNEL void TapeChannelQuad::runSubStepsIn (HysteresisStep& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub, int factor) noexcept
{
    // The model is passed by reference and advanced once per sub-sample, in order, so each
    // sub-sample sees the state the previous one left. Each is replaced in place by dry * x + wet
    // * step<true>(x).
    for (int j = 0; j < factor; ++j)
        sub[j] = Lane::add (Lane::mul (dry, sub[j]), Lane::mul (wet, model.step<true> (sub[j])));
}

// This is the same body as the baseline build, compiled for the avx2 target when
// VELLOMAR_NATIVE_SSE is set. Being noinline keeps the two copies apart.
VELLOMAR_AVX_BUILD void TapeChannelQuad::runSubSteppedModelAvx (HysteresisStep& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub,
                                                                 int factor) noexcept
{
    runSubStepsIn (model, dry, wet, sub, factor);
}

VELLOMAR_BASELINE_BUILD void TapeChannelQuad::runSubSteppedModelBaseline (HysteresisStep& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub,
                                                                          int factor) noexcept
{
    runSubStepsIn (model, dry, wet, sub, factor);
}

void TapeChannelQuad::runSubSteppedModel (HysteresisStep& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub, int factor) noexcept
{
    // The choice is made on every call, so changing avxAllowed takes effect at the next
    // sub-stepped sample.
    if (SimdPath::useAvx (avxAllowed))
        runSubSteppedModelAvx (model, dry, wet, sub, factor);
    else
        runSubSteppedModelBaseline (model, dry, wet, sub, factor);
}

//==============================================================================
namespace
{
std::array<WowFlutterModulator*, 4> modulatorsOf (const std::array<qvsp_tape_hysteresis*, 4>& t) noexcept
{
    // The pointers are in tape order, so pointer i belongs to lane i.
    return { &t[0]->modulator, &t[1]->modulator, &t[2]->modulator, &t[3]->modulator };
}

} // namespace

//==============================================================================
void TapeChannelQuad::prepare (int oversamplingFactor)
{
    // The oversampler is prepared with all lanes running, so runningCount goes back to 4. The next
    // process call with fewer than four channels will then hold the upper lanes again.
    oversampler.prepare (oversamplingFactor, true);
    runningCount = 4;
}

void TapeChannelQuad::resetLanes (int laneMask) noexcept
{
    // Only the oversampler's lanes are reset here; the model, filter and transport state are left
    // as they are.
    oversampler.resetLanes (laneMask);
}

namespace
{
using LaneMath::gather;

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

void TapeChannelQuad::takeDrive (float drive) noexcept
{
    // The same drive goes to all four lanes. The wet share equals the drive and the dry share is
    // its complement: drive 0.25 gives wet 0.25 and dry 0.75.
    hysteresis.driveGain = FloatLanes::broadcast (qvsp_tape_hysteresis::driveGainFor (drive));
    wetShare = FloatLanes::broadcast (drive);
    dryShare = Lane::sub (FloatLanes::broadcast (1.0f), wetShare);
}

void TapeChannelQuad::takeToneSettings (const std::array<qvsp_tape_hysteresis*, 4>& tapes) noexcept
{
    // Only the shelf coefficients are gathered here, so tone changes can be taken without the rest
    // of beginBlock.
    LaneMath::takeCoefficients (filters.highShelf, highShelvesOf (tapes));
    LaneMath::takeCoefficients (filters.lowShelf, lowShelvesOf (tapes));
}

void TapeChannelQuad::beginBlock (const std::array<qvsp_tape_hysteresis*, 4>& tapes) noexcept
{
    using T = qvsp_tape_hysteresis;
    // Each tape's record is run into lane i before giveModelSettings applies the model settings
    // across all four tapes.
    for (int i = 0; i < 4; ++i)
        tapes[(size_t) i]->hysteresis.runIn (hysteresis, i);
    T::giveModelSettings (hysteresis, tapes);

    // The wet share comes from each tape's saturationMix per lane, replacing any broadcast share
    // that takeDrive set earlier.
    wetShare = gather (tapes, &T::saturationMix);
    dryShare = Lane::sub (FloatLanes::broadcast (1.0f), wetShare);

    for (int i = 0; i < 4; ++i)
        tapes[(size_t) i]->filters.runIn (filters, i);
    filters.dcBlock.pole = gather (tapes, &T::dcBlockPole);
    filters.dcBlock.gain = gather (tapes, &T::dcBlockGain);
    LaneMath::takeCoefficients (filters.preEmphasis, preEmphasisOf (tapes));
    LaneMath::takeCoefficients (filters.deEmphasis, deEmphasisOf (tapes));
    takeToneSettings (tapes);
    transport.take (modulatorsOf (tapes));
}

void TapeChannelQuad::process (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output,
                               int count) noexcept
{
    if (SimdPath::useAvx (avxAllowed))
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

void TapeChannelQuad::processRun (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output,
                                  int numSamples) noexcept
{
    if (SimdPath::useAvx (avxAllowed))
        processRunAvx (tapes, input, output, numSamples);
    else
        processRunBaseline (tapes, input, output, numSamples);
}

// drives and driveGains hold one value per host sample from the start of the run. Each value is
// broadcast to all four lanes.
void TapeChannelQuad::processRun (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output,
                                  int numSamples, const float* drives, const float* driveGains) noexcept
{
    if (SimdPath::useAvx (avxAllowed))
        processRampedRunAvx (tapes, input, output, numSamples, drives, driveGains);
    else
        processRampedRunBaseline (tapes, input, output, numSamples, drives, driveGains);
}

VELLOMAR_AVX_BUILD void TapeChannelQuad::processRunAvx (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input,
                                                         float* output, int numSamples) noexcept
{
    processRunLanes<false> (tapes, input, output, numSamples, nullptr, nullptr);
}

VELLOMAR_BASELINE_BUILD void TapeChannelQuad::processRunBaseline (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input,
                                                                   float* output, int numSamples) noexcept
{
    processRunLanes<false> (tapes, input, output, numSamples, nullptr, nullptr);
}

VELLOMAR_AVX_BUILD void TapeChannelQuad::processRampedRunAvx (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input,
                                                               float* output, int numSamples, const float* drives,
                                                               const float* driveGains) noexcept
{
    processRunLanes<true> (tapes, input, output, numSamples, drives, driveGains);
}

VELLOMAR_BASELINE_BUILD void TapeChannelQuad::processRampedRunBaseline (const std::array<qvsp_tape_hysteresis*, 4>& tapes,
                                                                         const float* input, float* output, int numSamples,
                                                                         const float* drives, const float* driveGains) noexcept
{
    processRunLanes<true> (tapes, input, output, numSamples, drives, driveGains);
}

// A run goes through in stretches, stage by stage: the tapes up to their tone (each filter's and
// the model's state in locals for the stretch), then the transports. The stages share no state,
// so the samples are those of one call per sample.
template <bool rampedDrive>
VELLOMAR_KERNEL void TapeChannelQuad::processRunLanes (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input,
                                                       float* output, int numSamples, const float* drives,
                                                       const float* driveGains) noexcept
{
    // A run always uses all four lanes, so upper lanes held by an earlier partial frame are
    // resumed first.
    if (runningCount != 4)
    {
        oversampler.resumeUpperLanes();
        runningCount = 4;
    }

    // The owner sets the wow depths before the run.
    const FloatLanes wowDepth = FloatLanes::of (tapes[0]->modulator.wowDepth, tapes[1]->modulator.wowDepth,
                                                tapes[2]->modulator.wowDepth, tapes[3]->modulator.wowDepth);

    // The stretch bounds the stack buffer: 150 samples go through as 64, 64 and 22.
    constexpr int stretch = 64;
    FloatLanes shaped[stretch];
    for (int start = 0; start < numSamples; start += stretch)
    {
        const int length = std::min (stretch, numSamples - start);
        // The input is interleaved with four floats per sample, so each stretch starts 4 * start
        // floats in.
        const float* in = input + 4 * start;
        if constexpr (rampedDrive)
            runTapesAtFactor<true> (in, shaped, length, drives + start, driveGains + start);
        else
            runTapesAtFactor<false> (in, shaped, length, nullptr, nullptr);

        // The stretch's four values a sample, first tape first, as the transports take a run.
        transport.runOver (reinterpret_cast<const float*> (shaped), output + 4 * start, length, wowDepth);
    }
}

template <bool rampedDrive>
VELLOMAR_KERNEL void TapeChannelQuad::runTapesAtFactor (const float* input, FloatLanes* shaped, int numSamples, const float* drives,
                                                        const float* driveGains) noexcept
{
    const int factor = oversampler.getFactor();
    // Any factor other than 1 or 2 runs the four-sub-sample build.
    if (factor == 1)
        runTapes<1, rampedDrive> (input, shaped, numSamples, drives, driveGains);
    else if (factor == 2)
        runTapes<2, rampedDrive> (input, shaped, numSamples, drives, driveGains);
    else
        runTapes<4, rampedDrive> (input, shaped, numSamples, drives, driveGains);
}

// The model across one host sample's sub-samples, mixed with them. Only loud treble moves the
// field far enough between sub-samples to need sub-steps; then the model takes them, in code of
// its own, so the usual path stays short. The sub-samples are unrolled: a loop of its own would
// have the model's constants copied out ahead of it for every host sample.
template <int factor>
VELLOMAR_KERNEL void TapeChannelQuad::runModel (HysteresisStep& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub) noexcept
{
    if constexpr (factor == 1)
    {
        // One sub-sample: the test for sub-steps shares the step's field change.
        const FloatLanes h = Lane::mul (sub[0], model.driveGain);
        // The field is the sample times driveGain, and dH is its change from previousField. If
        // |dH| * subStepsPerUnitField exceeds 1 in any lane, the whole vector is sub-stepped; for
        // example, 0.3 * 4 = 1.2 sub-steps. Otherwise stepTo reuses h, dH and absDH instead of
        // computing them again.
        const FloatLanes dH = Lane::sub (h, model.previousField);
        const FloatLanes absDH = absolute (dH);
        // signBits is non-zero when the comparison mask is set in at least one lane.
        if (Lane::signBits (Lane::greater (Lane::mul (absDH, model.subStepsPerUnitField), FloatLanes::broadcast (1.0f))) != 0)
            runSubSteppedModel (model, dry, wet, sub, 1);
        else
            sub[0] = Lane::add (Lane::mul (dry, sub[0]), Lane::mul (wet, model.stepTo<false> (h, dH, absDH)));
    }
    else if (model.needsSubSteps (sub, factor))
    {
        // needsSubSteps decides for all lanes together, so one loud lane sends all four through
        // the sub-stepped code.
        runSubSteppedModel (model, dry, wet, sub, factor);
    }
    else
    {
#pragma GCC unroll 4
        for (int j = 0; j < factor; ++j)
            sub[j] = Lane::add (Lane::mul (dry, sub[j]), Lane::mul (wet, model.step<false> (sub[j])));
    }
}

template <int factor, bool rampedDrive>
VELLOMAR_KERNEL void TapeChannelQuad::runTapes (const float* input, FloatLanes* shaped, int numSamples, const float* drives,
                                                const float* driveGains) noexcept
{
    // Each stage in a loop of its own, so that its filters' state stays in registers.
    {
        BiquadSection<FloatLanes> pre = filters.preEmphasis;
        for (int i = 0; i < numSamples; ++i)
        {
            // A non-finite sample would stay in the emphasis filters' history for good; it is silence.
            FloatLanes x = Lane::loadUnaligned (input + 4 * i);
            // x - x is zero for finite values and NaN for infinities and NaN. The equality mask is
            // therefore all ones only for finite lanes, and the AND zeroes the rest.
            x = Lane::bitAnd (Lane::equal (Lane::sub (x, x), FloatLanes::zero()), x);
            shaped[i] = pre.process (x);
        }
        filters.preEmphasis = pre;
    }

    {
        // The model runs on a local copy, and only magnetisation, previousField and direction are
        // written back. A ramped drive therefore leaves the member's driveGain and the dry and wet
        // shares unchanged.
        HysteresisStep model = hysteresis;
        FloatLanes dry = dryShare, wet = wetShare;
        for (int i = 0; i < numSamples; ++i)
        {
            // A moving drive: its field gain and share for this sample, as takeDrive gives them.
            if constexpr (rampedDrive)
            {
                model.driveGain = FloatLanes::broadcast (driveGains[i]);
                wet = FloatLanes::broadcast (drives[i]);
                dry = Lane::sub (FloatLanes::broadcast (1.0f), wet);
            }

            // The array holds room for the largest factor; only the first factor entries are
            // filled and read.
            FloatLanes sub[4];
            if constexpr (factor == 1)
                sub[0] = shaped[i];
            else
                oversampler.processUp (shaped[i], sub);
            runModel<factor> (model, dry, wet, sub);
            shaped[i] = factor == 1 ? sub[0] : oversampler.processDown (sub);
        }
        hysteresis.magnetisation = model.magnetisation;
        hysteresis.previousField = model.previousField;
        hysteresis.direction = model.direction;
    }

    {
        BiquadSection<FloatLanes> de = filters.deEmphasis;
        DcBlockSection<FloatLanes> blocker = filters.dcBlock;
        OnePoleSection<FloatLanes> high = filters.highShelf, low = filters.lowShelf;
        for (int i = 0; i < numSamples; ++i)
            shaped[i] = low.process (high.process (de.process (blocker.process (shaped[i]))));
        filters.deEmphasis = de;
        filters.dcBlock = blocker;
        filters.highShelf = high;
        filters.lowShelf = low;
    }
}

VELLOMAR_KERNEL void TapeChannelQuad::processLanes (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input,
                                                    float* output, int count) noexcept
{
    // When the number of lanes in use changes, the oversampler holds its upper lanes (fewer than
    // four) or resumes them (four).
    if (count != runningCount)
    {
        if (count < 4)
            oversampler.holdUpperLanes();
        else
            oversampler.resumeUpperLanes();
        runningCount = count;
    }

    // Resting lanes keep every value they had.
    FloatLanes before[21];
    // With fewer than four channels, every lane state that this call changes is saved first, so
    // the unused lanes can be put back afterwards.
    if (count < 4)
    {
        FloatLanes* b = before;
        for (auto v : { hysteresis.magnetisation, hysteresis.previousField, hysteresis.direction, filters.dcBlock.input, filters.dcBlock.output })
            *b++ = v;
        for (auto* f : { &filters.preEmphasis, &filters.deEmphasis })
            BiquadSection<FloatLanes>::eachState ([&b, f] (auto field) { *b++ = field (*f); });
        for (auto* f : { &filters.highShelf, &filters.lowShelf })
            OnePoleSection<FloatLanes>::eachState ([&b, f] (auto field) { *b++ = field (*f); });
    }

    // The array is zero-filled, so lanes beyond count enter the chain as silence rather than as
    // stray memory.
    alignas (16) float in[4] = {};
    if (count == 4)
        Lane::store (in, Lane::loadUnaligned (input));
    else
        for (int i = 0; i < count; ++i)
            in[i] = input[i];

    // A non-finite sample would stay in the emphasis filters' history for good; it is silence.
    FloatLanes x = Lane::load (in);
    x = Lane::bitAnd (Lane::equal (Lane::sub (x, x), FloatLanes::zero()), x);

    FloatLanes sub[4];
    // Without oversampling the filters would only pass the sample through.
    const int factor = oversampler.getFactor();
    // Pre-emphasis runs at the host rate, before upsampling.
    const FloatLanes emphasised = filters.preEmphasis.process (x);
    if (factor == 1)
        sub[0] = emphasised;
    else
        oversampler.processUp (emphasised, sub);

    if (factor == 1)
        runModel<1> (hysteresis, dryShare, wetShare, sub);
    else if (factor == 2)
        runModel<2> (hysteresis, dryShare, wetShare, sub);
    else
        runModel<4> (hysteresis, dryShare, wetShare, sub);

    const FloatLanes atHostRate = factor == 1 ? sub[0] : oversampler.processDown (sub);
    const FloatLanes blocked = filters.dcBlock.process (atHostRate);
    const FloatLanes shaped = filters.lowShelf.process (filters.highShelf.process (filters.deEmphasis.process (blocked)));

    if (count < 4)
    {
        const FloatLanes running = Lane::asFloats (IntLanes::of (-1, count > 1 ? -1 : 0, 0, 0));
        const FloatLanes* b = before;
        // select keeps the new value in running lanes and the saved one elsewhere. keep reads the
        // snapshot in the order it was written, so the two lists must stay in the same order.
        auto keep = [running, &b] (FloatLanes& now) { now = select (running, now, *b++); };
        keep (hysteresis.magnetisation);
        keep (hysteresis.previousField);
        keep (hysteresis.direction);
        keep (filters.dcBlock.input);
        keep (filters.dcBlock.output);
        for (auto* f : { &filters.preEmphasis, &filters.deEmphasis })
            BiquadSection<FloatLanes>::eachState ([&keep, f] (auto field) { keep (field (*f)); });
        for (auto* f : { &filters.highShelf, &filters.lowShelf })
            OnePoleSection<FloatLanes>::eachState ([&keep, f] (auto field) { keep (field (*f)); });
    }

    // The owner sets the wow depth before every sample.
    const FloatLanes wowDepth = FloatLanes::of (tapes[0]->modulator.wowDepth, tapes[1]->modulator.wowDepth,
                                         tapes[2]->modulator.wowDepth, tapes[3]->modulator.wowDepth);
    // The transport gets count as well, since its state is not in the snapshot restored above.
    const FloatLanes y = transport.runFor (shaped, wowDepth, count);
    if (count == 4)
    {
        Lane::storeUnaligned (output, y);
        return;
    }
    // A partial frame goes out through an aligned staging array, so only count floats are written
    // to output.
    alignas (16) float out[4];
    Lane::store (out, y);
    for (int i = 0; i < count; ++i)
        output[i] = out[i];
}
