// The runs: while the tape comes before the delay and every value rests (or only the drive, the
// feedback and the mix move), a run of samples shorter than the delay goes stage after stage
// instead of sample by sample, with the same samples.
#include "plugin/VellomarAudioProcessor.h"

#include "plugin/ProcessorKernels.h"

#include "dsp/BiquadLanes.h"
#include "dsp/SimdPath.h"

#include <algorithm>

using ProcessorKernels::tapeInputOf;

VELLOMAR_AVX_BUILD void VellomarAudioProcessor::renderRunAvx (const BlockSignals& signals, const TapeSet& tapes, int start, int length,
                                                               const LoopValues& values, float driveCompensation,
                                                               BiquadLanes& feedbackFilters)
{
    renderRun<false> (signals, tapes, start, length, values, driveCompensation, feedbackFilters, nullptr, 0);
}

VELLOMAR_BASELINE_BUILD void VellomarAudioProcessor::renderRunBaseline (const BlockSignals& signals, const TapeSet& tapes, int start,
                                                                        int length, const LoopValues& values, float driveCompensation,
                                                                        BiquadLanes& feedbackFilters)
{
    renderRun<false> (signals, tapes, start, length, values, driveCompensation, feedbackFilters, nullptr, 0);
}

VELLOMAR_AVX_BUILD void VellomarAudioProcessor::renderRampedRunAvx (const BlockSignals& signals, const TapeSet& tapes, int start,
                                                                     int length, const LoopValues& values, BiquadLanes& feedbackFilters,
                                                                     const LoopRamps& ramps, int offset)
{
    renderRun<true> (signals, tapes, start, length, values, 1.0f, feedbackFilters, &ramps, offset);
}

VELLOMAR_BASELINE_BUILD void VellomarAudioProcessor::renderRampedRunBaseline (const BlockSignals& signals, const TapeSet& tapes, int start,
                                                                              int length, const LoopValues& values,
                                                                              BiquadLanes& feedbackFilters, const LoopRamps& ramps, int offset)
{
    renderRun<true> (signals, tapes, start, length, values, 1.0f, feedbackFilters, &ramps, offset);
}

// The stages of one run, each over all its samples. At rest the echoes are not being cleared,
// so their fade is 1 and leaves every value as it is. With ramps, the drive, the feedback and
// the mix are each sample's own (the drive's trim with them) instead of the values'.
template <bool ramped>
VELLOMAR_KERNEL void VellomarAudioProcessor::renderRun (const BlockSignals& signals, const TapeSet& tapes, int start, int length,
                                                        const LoopValues& values, float driveCompensation, BiquadLanes& feedbackFilters,
                                                        const LoopRamps* ramps, int offset)
{
    jassert (values.echo == 1.0f && values.postDelay == 0.0f && length <= longestRun);

    FloatLanes echoes[longestRun];
    float feedL[longestRun + 1], feedR[longestRun + 1];
    alignas (16) float tapeInputs[4 * longestRun];
    alignas (16) float tapeOutputs[4 * longestRun];

    tapeDelay.readRun (echoes, length);
    runLoop<ramped> (echoes, feedL, feedR, length, values, 1.0f / driveCompensation, feedbackFilters, ramps, offset);
    makeTapeInputs (signals, start, feedL, feedR, tapeInputs, length, values.delayOn);
    if constexpr (ramped)
        tapeQuad.processRun (tapes, tapeInputs, tapeOutputs, length, ramps->drive + offset, ramps->driveGain + offset);
    else
        tapeQuad.processRun (tapes, tapeInputs, tapeOutputs, length);
    writeDelayAndMix<ramped> (signals, start, echoes, tapeOutputs, length, values, driveCompensation, ramps, offset);
}

// The loop over the run's echoes: the filters sample by sample, then the saturators, the flush
// and the width cross-feed four samples of each side at a time. What the echo tapes take at a
// sample is what the loop made of the echo before it, so the feeds run one sample behind.
template <bool ramped>
VELLOMAR_KERNEL void VellomarAudioProcessor::runLoop (const FloatLanes* echoes, float* feedL, float* feedR, int length,
                                                      const LoopValues& values, float echoScale, BiquadLanes& feedbackFilters,
                                                      const LoopRamps* ramps, int offset)
{
    // The filters' state in registers over the run, two samples a turn, so the state's shift
    // from one sample to the next needs no copies.
    BiquadLanes filters = feedbackFilters;
    FloatLanes passed[longestRun];
    if constexpr (ramped)
    {
        const float* amounts = ramps->feedback + offset;
        const float* scales = ramps->echoScale + offset;
        for (int n = 0; n < length; ++n)
            passed[n] = filters.process (FloatLanes::broadcast (amounts[n]) * (echoes[n] * FloatLanes::broadcast (scales[n])));
    }
    else
    {
        const FloatLanes amount = FloatLanes::broadcast (values.feedback), scale = FloatLanes::broadcast (echoScale);
        int n = 0;
        for (; n + 2 <= length; n += 2)
        {
            passed[n] = filters.process (amount * (echoes[n] * scale));
            passed[n + 1] = filters.process (amount * (echoes[n + 1] * scale));
        }
        if (n < length)
            passed[n] = filters.process (amount * (echoes[n] * scale));
    }
    feedbackFilters = filters;

    feedL[0] = feedbackL;
    feedR[0] = feedbackR;
    const FloatLanes width = FloatLanes::broadcast (values.width), one = FloatLanes::broadcast (1.0f);
    int i = 0;
    for (; i + 4 <= length; i += 4)
    {
        FloatLanes left = passed[i], right = passed[i + 1], unusedA = passed[i + 2], unusedB = passed[i + 3];
        Lane::transpose (left, right, unusedA, unusedB);
        if (((abs (left) > one) | (abs (right) > one)).anyLane())
            saturateEach (left, right);
        left = flushedTiny (left);
        right = flushedTiny (right);
        crossFed (left, right, width).storeUnaligned (feedL + i + 1);
        crossFed (right, left, width).storeUnaligned (feedR + i + 1);
    }
    for (; i < length; ++i)
    {
        alignas (16) float fed[4];
        loopOutput (passed[i], width).store (fed);
        feedL[i + 1] = fed[0];
        feedR[i + 1] = fed[1];
    }

    feedbackL = feedL[length];
    feedbackR = feedR[length];
}

// The main tapes take the given signal, the echo tapes the loop. Four samples at a time, each
// tape's input in lanes, then transposed to the tapes' frames; the samples left one by one.
VELLOMAR_KERNEL void VellomarAudioProcessor::makeTapeInputs (const BlockSignals& signals, int start, const float* feedL, const float* feedR,
                                                             float* tapeInputs, int length, float delayOnGain)
{
    const float* dryL = signals.dryL + start;
    const float* dryR = signals.dryR + start;
    const float* added = signals.noiseAdded + start;
    const float* dropout = signals.noiseDropout + start;

    const FloatLanes one = FloatLanes::broadcast (1.0f), echoGate = FloatLanes::broadcast (delayOnGain);
    int i = 0;
    for (; i + 4 <= length; i += 4)
    {
        const FloatLanes addedNoise = FloatLanes::loadUnaligned (added + i), dropoutNoise = FloatLanes::loadUnaligned (dropout + i);
        FloatLanes in[4] = { tapeInputOf (FloatLanes::loadUnaligned (dryL + i), one, addedNoise, dropoutNoise),
                             tapeInputOf (FloatLanes::loadUnaligned (dryR + i), one, addedNoise, dropoutNoise),
                             tapeInputOf (FloatLanes::loadUnaligned (feedL + i), echoGate, addedNoise, dropoutNoise),
                             tapeInputOf (FloatLanes::loadUnaligned (feedR + i), echoGate, addedNoise, dropoutNoise) };
        Lane::transpose (in[0], in[1], in[2], in[3]);
        for (int k = 0; k < 4; ++k)
            in[k].store (tapeInputs + 4 * (i + k));
    }

    const FloatLanes noiseGate = FloatLanes::of (1.0f, 1.0f, delayOnGain, delayOnGain);
    for (; i < length; ++i)
        tapeInputOf (FloatLanes::of (dryL[i], dryR[i], feedL[i], feedR[i]), noiseGate, FloatLanes::broadcast (added[i]),
                     FloatLanes::broadcast (dropout[i]))
            .store (tapeInputs + 4 * i);
}

namespace
{
// The values the delay's input and the mix take for a whole run.
struct RunGains
{
    float loopGain, width, delayOn, fade, driveCompensation, wetGain, dryGain;
};

// The same as the kernel below takes them: for one sample, or for four samples of a side, each
// sample's own where the values move.
template <typename Sample>
struct SampleGains
{
    Sample negativeLoopGain, notWidth, halfWidth, delayOn, fade, compensation, wetGain, dryGain;
};

template <typename Sample>
VELLOMAR_KERNEL SampleGains<Sample> restingGains (const RunGains& g) noexcept
{
    using Lane::constant;
    return { constant<Sample> (-g.loopGain), constant<Sample> (1.0f - g.width), constant<Sample> (g.width * 0.5f), constant<Sample> (g.delayOn),
             constant<Sample> (g.fade), constant<Sample> (g.driveCompensation), constant<Sample> (g.wetGain), constant<Sample> (g.dryGain) };
}

// The delay's input and the output from the tapes' outputs (main left and right, echo left and
// right), the delay's outputs and the delayed dry signal: for one sample, or for four samples of
// each side at once, with the same operations in the same order as the sample-by-sample path.
// The tilt equaliser inverts, so the tapes' outputs are turned back here.
template <typename Sample>
VELLOMAR_KERNEL void delayInputAndOutput (const Sample (&tape)[4], const Sample (&echo)[2], const Sample (&dry)[2], const SampleGains<Sample>& g,
                                          Sample (&delayIn)[2], Sample (&out)[2]) noexcept
{
    using Lane::constant;
    const Sample mainL = tape[0] * constant<Sample> (-1.0f);
    const Sample mainR = tape[1] * constant<Sample> (-1.0f);
    const Sample echoTapeL = tape[2] * g.negativeLoopGain;
    const Sample echoTapeR = tape[3] * g.negativeLoopGain;

    const Sample notWidth = g.notWidth, delayOn = g.delayOn, fade = g.fade;
    const Sample compensation = g.compensation;
    delayIn[0] = ((notWidth * mainL * delayOn + echoTapeL) * fade) * compensation;
    delayIn[1] = (((g.halfWidth * (mainL + mainR) + notWidth * mainR) * delayOn + echoTapeR) * fade) * compensation;

    const Sample wetL = compensation * mainL + echo[0];
    const Sample wetR = compensation * mainR + echo[1];
    out[0] = wetL * g.wetGain * fade + g.dryGain * dry[0];
    out[1] = wetR * g.wetGain * fade + g.dryGain * dry[1];
}
} // namespace

// Four samples at a time, each side in lanes (the tapes' and the delay's interleaved frames
// transposed), then the samples left one by one.
template <bool ramped>
VELLOMAR_KERNEL void VellomarAudioProcessor::writeDelayAndMix (const BlockSignals& signals, int start, const FloatLanes* echoes,
                                                               const float* tapeOutputs, int length, const LoopValues& values,
                                                               float driveCompensation, const LoopRamps* ramps, int offset)
{
    if constexpr (! ramped)
        followMix (values.mix);
    const RunGains gains { driveCompensation * loopTrim, values.width, values.delayOn, values.fade, driveCompensation, wetGain, dryGain };
    SampleGains<FloatLanes> fours = restingGains<FloatLanes> (gains);
    SampleGains<float> ones = restingGains<float> (gains);

    const float* dryL;
    const float* dryR;
    dryDelay.writeRun (signals.dryL + start, signals.dryR + start, length, dryL, dryR);
    std::copy (dryL, dryL + length, signals.alignedL + start);
    std::copy (dryR, dryR + length, signals.alignedR + start);

    float* outL = signals.outL + start;
    float* outR = signals.numChannels > 1 ? signals.outR + start : nullptr;
    FloatLanes delayFrames[longestRun];

    int i = 0;
    for (; i + 4 <= length; i += 4)
    {
        FloatLanes tape[4] = { FloatLanes::load (tapeOutputs + 4 * i), FloatLanes::load (tapeOutputs + 4 * i + 4),
                               FloatLanes::load (tapeOutputs + 4 * i + 8), FloatLanes::load (tapeOutputs + 4 * i + 12) };
        Lane::transpose (tape[0], tape[1], tape[2], tape[3]);
        FloatLanes echo[4] = { echoes[i], echoes[i + 1], echoes[i + 2], echoes[i + 3] };
        Lane::transpose (echo[0], echo[1], echo[2], echo[3]);
        const FloatLanes dry[2] = { FloatLanes::loadUnaligned (dryL + i), FloatLanes::loadUnaligned (dryR + i) };

        if constexpr (ramped)
        {
            fours.negativeLoopGain = FloatLanes::loadUnaligned (ramps->negativeLoopGain + offset + i);
            fours.compensation = FloatLanes::loadUnaligned (ramps->compensation + offset + i);
            fours.wetGain = FloatLanes::loadUnaligned (ramps->wetGain + offset + i);
            fours.dryGain = FloatLanes::loadUnaligned (ramps->dryGain + offset + i);
        }

        FloatLanes delayIn[2], out[2];
        delayInputAndOutput (tape, { echo[0], echo[1] }, dry, fours, delayIn, out);

        // The delay's frames carry left and right in lanes 0 and 1; here 2 and 3 repeat them.
        const FloatLanes first = Lane::interleavedLow (delayIn[0], delayIn[1]), second = Lane::interleavedHigh (delayIn[0], delayIn[1]);
        delayFrames[i] = Lane::lowerPairs (first, first);
        delayFrames[i + 1] = Lane::upperPairs (first, first);
        delayFrames[i + 2] = Lane::lowerPairs (second, second);
        delayFrames[i + 3] = Lane::upperPairs (second, second);

        out[0].storeUnaligned (outL + i);
        if (outR != nullptr)
            out[1].storeUnaligned (outR + i);
    }

    for (; i < length; ++i)
    {
        if constexpr (ramped)
        {
            ones.negativeLoopGain = ramps->negativeLoopGain[offset + i];
            ones.compensation = ramps->compensation[offset + i];
            ones.wetGain = ramps->wetGain[offset + i];
            ones.dryGain = ramps->dryGain[offset + i];
        }

        const float* t = tapeOutputs + 4 * i;
        float delayIn[2], out[2];
        delayInputAndOutput ({ t[0], t[1], t[2], t[3] }, { echoes[i].lane (0), echoes[i].lane (1) }, { dryL[i], dryR[i] }, ones,
                             delayIn, out);
        delayFrames[i] = FloatLanes::of (delayIn[0], delayIn[1], delayIn[0], delayIn[1]);
        outL[i] = out[0];
        if (outR != nullptr)
            outR[i] = out[1];
    }

    tapeDelay.writeRun (delayFrames, length);
}

// Beyond it their bend, one side at a time, called by their class so nothing is looked up.
FloatLanes VellomarAudioProcessor::saturated (FloatLanes passed) noexcept
{
    alignas (16) float sides[4];
    passed.store (sides);
    sides[0] = feedbackSaturator[0].qvsp_saturator_adjustableLimit::process (sides[0]);
    sides[1] = feedbackSaturator[1].qvsp_saturator_adjustableLimit::process (sides[1]);
    return FloatLanes::load (sides);
}

// The same for four samples of each side: every sample with a side beyond the knee, as above.
void VellomarAudioProcessor::saturateEach (FloatLanes& left, FloatLanes& right) noexcept
{
    alignas (16) float l[4], r[4];
    left.store (l);
    right.store (r);
    for (int k = 0; k < 4; ++k)
    {
        if (std::abs (l[k]) > 1.0f || std::abs (r[k]) > 1.0f)
        {
            l[k] = feedbackSaturator[0].qvsp_saturator_adjustableLimit::process (l[k]);
            r[k] = feedbackSaturator[1].qvsp_saturator_adjustableLimit::process (r[k]);
        }
    }
    left = FloatLanes::load (l);
    right = FloatLanes::load (r);
}
