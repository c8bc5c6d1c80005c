#pragma once

// The sample-by-sample path and the per-sample kernels it shares with the runs: the tapes'
// inputs, the two routings, the loop and the mix. Every one is forced inline, so each build of
// each path (plain SSE2, AVX) has its own copy; only the processor's block sources include this.
#include "plugin/VellomarAudioProcessor.h"

#include "dsp/BiquadLanes.h"
#include "dsp/SimdPath.h"
#include "dsp/simd/LaneFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ProcessorKernels
{
// A tape's input: the signal with the noise laid over (through the gate: DelayOn's for the echo
// tapes, 1 for the main tapes), kept to -1 .. 1; for one value, or four side by side. The limits
// come first: the lane min and max give their second value where either is NaN, so a NaN goes
// on to the tapes, whose state is then cleared, as the scalar clamp lets it.
template <typename Sample>
VELLOMAR_KERNEL Sample tapeInputOf (Sample in, Sample noiseGate, Sample added, Sample dropout) noexcept
{
    using Lane::constant;
    const Sample withNoiseOn = in + noiseGate * (added + dropout * in);
    return Lane::min (constant<Sample> (1.0f), Lane::max (constant<Sample> (-1.0f), withNoiseOn));
}

// x kept to -1 .. 1 in two instructions; a NaN stays a NaN, as with juce::jlimit.
inline __attribute__ ((always_inline)) float withinUnit (float x) noexcept { return std::min (std::max (x, -1.0f), 1.0f); }

// The noise on a signal: laid over it, and Dust drops the signal itself out.
inline __attribute__ ((always_inline)) float withNoise (float x, float added, float dropout) noexcept
{
    return withinUnit (x + (added + dropout * x));
}
} // namespace ProcessorKernels

// The shelves' coefficients cost three exponentials each: only when the tilt moved.
VELLOMAR_KERNEL void VellomarAudioProcessor::followTone (const TapeSet& tapes, float tone)
{
    const float tilt = juce::jlimit (0.0f, 1.0f, (tone + 1.0f) * 0.5f);
    bool toneMoved = false;
    for (auto* tape : tapes)
    {
        if (tilt != tape->tone.tilt)
        {
            tape->tone.setTilt (tilt);
            toneMoved = true;
        }
    }
    if (toneMoved)
    {
        tapeQuad.takeToneSettings (tapes);
        loopTrim = 1.0f / feedbackTapeL.tone.peakGain();
    }
}

VELLOMAR_KERNEL void VellomarAudioProcessor::followWow (const TapeSet& tapes, float wow)
{
    const float wowDepth = juce::jlimit (0.0f, 1.0f, wow) * 0.2f;
    for (auto* tape : tapes)
        tape->modulator.wowDepth = wowDepth;
}

VELLOMAR_KERNEL VellomarAudioProcessor::LoopValues VellomarAudioProcessor::nextLoopValues (const TapeSet& tapes)
{
    LoopValues values;
    values.drive = juce::jlimit (0.0f, 1.0f, driveSmoother.next());
    flutterSmoother.next();
    const float wow = wowSmoother.next();
    const float tone = toneSmoother.next();
    timeSmoother.next();
    values.feedback = feedbackSmoother.next();
    values.width = std::min (std::max (widthSmoother.next(), 0.0f), 1.0f);
    values.mix = mixSmoother.next();
    noiseAmountSmoother.next();
    values.fade = outputFade.next();
    values.delayOn = delayOnSmoother.next();
    values.postDelay = postDelayFade.next();
    values.echo = echoClearFade.next();

    followWow (tapes, wow);
    followTone (tapes, tone);
    return values;
}

template <bool steadyValues>
VELLOMAR_KERNEL void VellomarAudioProcessor::renderSampleBySample (const BlockSignals& signals, const TapeSet& tapes, int start, int end,
                                                                   float driveCompensation, BiquadLanes& feedbackFilters,
                                                                   LoopValues values)
{
    for (int i = start; i < end; ++i)
    {
        // A moving drive is followed sample by sample, by the tapes and their trim alike.
        if constexpr (! steadyValues)
        {
            values = nextLoopValues (tapes);
            tapeQuad.takeDrive (values.drive);
            driveCompensation = qvsp_tape_hysteresis::compensationFor (values.drive);
        }

        const float inL = signals.dryL[i];
        const float inR = signals.numChannels > 1 ? signals.dryR[i] : inL;
        const SampleNoise sampleNoise { signals.noiseAdded[i], signals.noiseDropout[i] };

        const LoopOutputs routed = routeSample (tapes, inL, inR, signals.numChannels, sampleNoise, values, driveCompensation);
        feedLoop (routed.feedbackInL, routed.feedbackInR, values, feedbackFilters);
        mixToOutput (signals, i, inL, inR, routed.wetL, routed.wetR, values);
    }
}

// The main tapes take the given signal, the echo tapes the loop with the noise through the DelayOn
// gate, as the signal reaches the echoes; the four inputs are made side by side. The tilt
// equaliser inverts, so the outputs are turned back here: wet and dry are in phase, and so is
// every repeat.
VELLOMAR_KERNEL VellomarAudioProcessor::TapeOutputs VellomarAudioProcessor::runAllTapes (const TapeSet& tapes, float mainInL, float mainInR,
                                                                                         const SampleNoise& sampleNoise,
                                                                                         float delayOnGain, float loopGain)
{
    const FloatLanes in = FloatLanes::of (mainInL, mainInR, feedbackL, feedbackR);
    alignas (16) float tapeIn[4];
    using ProcessorKernels::tapeInputOf;
    tapeInputOf (in, FloatLanes::of (1.0f, 1.0f, delayOnGain, delayOnGain), FloatLanes::broadcast (sampleNoise.added),
                 FloatLanes::broadcast (sampleNoise.dropout))
        .store (tapeIn);

    alignas (16) float tapeOut[4];
    tapeQuad.process (tapes, tapeIn, tapeOut, 4);
    (FloatLanes::load (tapeOut) * FloatLanes::of (-1.0f, -1.0f, -loopGain, -loopGain)).store (tapeOut);
    return { tapeOut[0], tapeOut[1], tapeOut[2], tapeOut[3] };
}

// The tape before the delay, at the delay's input: the main tapes (with the width's cross-feed on
// the right) through DelayOn, and the echo tapes, trimmed for the drive as they go in. So an echo
// keeps the level it was recorded at when the drive moves; the loop takes it back untrimmed.
VELLOMAR_KERNEL void VellomarAudioProcessor::tapeFirstDelayInput (const TapeOutputs& tapes, const LoopValues& values, float compensation,
                                                                  float& delayInL, float& delayInR) noexcept
{
    const float width = values.width, delayOnGain = values.delayOn;
    delayInL = (((1.0f - width) * tapes.mainL * delayOnGain + tapes.echoL) * values.fade) * compensation;
    delayInR = (((width * 0.5f * (tapes.mainL + tapes.mainR) + (1.0f - width) * tapes.mainR) * delayOnGain + tapes.echoR) * values.fade)
               * compensation;
}

// The two routings and the crossfade between them: the delay's read and write, the tapes, and
// what goes on to the loop and the mix.
VELLOMAR_KERNEL VellomarAudioProcessor::LoopOutputs VellomarAudioProcessor::routeSample (const TapeSet& tapes, float inL, float inR, int numChannels,
                                                                                         const SampleNoise& sampleNoise,
                                                                                         const LoopValues& values,
                                                                                         float driveCompensation)
{
    const float width = values.width, fade = values.fade, echo = values.echo, afterDelay = values.postDelay;
    const float mono = numChannels > 1 ? 0.5f * (inL + inR) : inL;

    // Each repeat passes the echo tape (or, after the delay, the main tape) once. Its gain per
    // repeat at a frequency is Feedback x the tape's gain there x the drive trim x the tilt there
    // over the tilt's peak x the 15 Hz high-pass, and the saturator only ever lowers it. The
    // trimmed tape stays at or below unity (from 1.0 at Drive 0 to about 0.2..0.8 at Drive 100, by
    // level), the tilt ratio is at most 1 (at Tone -100 the lows keep all of it, 1 kHz about a
    // quarter, the highs less), so no repeat is louder than Feedback makes it: Feedback 100 with a
    // flat tone sustains, nothing grows, and the tone still darkens or brightens each pass.
    const float loopGain = driveCompensation * loopTrim;
    const float untrimmed = 1.0f / driveCompensation;

    float delayOutL, delayOutR;
    tapeDelay.readStereo (delayOutL, delayOutR);
    delayOutL *= echo;
    delayOutR *= echo;

    if (afterDelay == 0.0f)
    {
        const TapeOutputs outputs = runAllTapes (tapes, inL, inR, sampleNoise, values.delayOn, loopGain);
        float delayInL, delayInR;
        tapeFirstDelayInput (outputs, values, driveCompensation, delayInL, delayInR);
        tapeDelay.writeStereo (delayInL * echo, delayInR * echo);
        return { delayOutL * untrimmed, delayOutR * untrimmed, driveCompensation * outputs.mainL + delayOutL,
                 driveCompensation * outputs.mainR + delayOutR };
    }

    if (afterDelay == 1.0f)
    {
        // The feedback tapes rest in this mode; only the main pair runs.
        using ProcessorKernels::withNoise;
        const float tapeIn[4] = { withNoise (delayOutL, sampleNoise.added, sampleNoise.dropout),
                                  withNoise (delayOutR, sampleNoise.added, sampleNoise.dropout), 0.0f, 0.0f };
        float tapeOut[4];
        tapeQuad.process (tapes, tapeIn, tapeOut, 2);
        const float tapeL = -tapeOut[0];
        const float tapeR = -tapeOut[1];

        tapeDelay.writeStereo (((1.0f - width) * mono + feedbackL) * fade * echo, (mono + feedbackR) * fade * echo);
        return { tapeL * loopGain, tapeR * loopGain, driveCompensation * tapeL, driveCompensation * tapeR };
    }

    // Between the routings both run: the main tapes take the input and the delay's output in the
    // fade's proportions, and so do the delay and the loop.
    const float beforeDelay = 1.0f - afterDelay;
    const TapeOutputs outputs = runAllTapes (tapes, beforeDelay * inL + afterDelay * delayOutL, beforeDelay * inR + afterDelay * delayOutR,
                                           sampleNoise, values.delayOn, loopGain);
    float tapeFirstL, tapeFirstR;
    tapeFirstDelayInput (outputs, values, driveCompensation, tapeFirstL, tapeFirstR);
    const float delayFirstL = ((1.0f - width) * mono + feedbackL) * fade;
    const float delayFirstR = (mono + feedbackR) * fade;
    tapeDelay.writeStereo ((beforeDelay * tapeFirstL + afterDelay * delayFirstL) * echo, (beforeDelay * tapeFirstR + afterDelay * delayFirstR) * echo);

    return { beforeDelay * delayOutL * untrimmed + afterDelay * outputs.mainL * loopGain,
             beforeDelay * delayOutR * untrimmed + afterDelay * outputs.mainR * loopGain,
             driveCompensation * outputs.mainL + beforeDelay * delayOutL, driveCompensation * outputs.mainR + beforeDelay * delayOutR };
}

// The loop: 15 Hz high-pass against DC, a soft limit at 1.5, no denormals, and the width
// cross-feed (0 feeds each side itself, 1 feeds the other side: ping-pong).
VELLOMAR_KERNEL FloatLanes VellomarAudioProcessor::loopStep (FloatLanes feedbackIn, const LoopValues& values, BiquadLanes& feedbackFilters)
{
    return loopOutput (feedbackFilters.process (FloatLanes::broadcast (values.feedback) * feedbackIn), FloatLanes::broadcast (values.width));
}

// What the loop feeds on from its filters' output, left and right in lanes 0 and 1.
VELLOMAR_KERNEL FloatLanes VellomarAudioProcessor::loopOutput (FloatLanes passed, FloatLanes width)
{
    const FloatLanes flushed = flushedTiny (beyondTheKnee (passed) ? saturated (passed) : passed);
    return crossFed (flushed, Lane::swappedNeighbours (flushed), width);
}

// The saturators are the identity up to +-1, where the loop nearly always is (a NaN is not
// beyond it).
VELLOMAR_KERNEL bool VellomarAudioProcessor::beyondTheKnee (FloatLanes passed) noexcept
{
    return (abs (passed) > FloatLanes::broadcast (1.0f)).anyLane();
}

// Zero and numbers below the normal range become exactly 0.
VELLOMAR_KERNEL FloatLanes VellomarAudioProcessor::flushedTiny (FloatLanes x) noexcept
{
    return clearedWhere (abs (x) < FloatLanes::broadcast (std::numeric_limits<float>::min()), x);
}

VELLOMAR_KERNEL FloatLanes VellomarAudioProcessor::crossFed (FloatLanes own, FloatLanes other, FloatLanes width) noexcept
{
    return (FloatLanes::broadcast (1.0f) - width) * own + width * other;
}

VELLOMAR_KERNEL void VellomarAudioProcessor::feedLoop (float feedbackInL, float feedbackInR, const LoopValues& values,
                                                       BiquadLanes& feedbackFilters)
{
    alignas (16) float fed[4];
    loopStep (FloatLanes::of (feedbackInL, feedbackInR, 0.0f, 0.0f), values, feedbackFilters).store (fed);
    feedbackL = fed[0];
    feedbackR = fed[1];
}

// Both gains from one vector sine (cos a = sin (pi/2 - a)); at the ends of the knob exactly 1
// and 0, so Mix 0 is the dry sound alone and Mix 100 the wet sound alone.
VELLOMAR_KERNEL void VellomarAudioProcessor::followMix (float mix) noexcept
{
    if (mix != gainsMix)
    {
        gainsMix = mix;
        const float angle = mix * 1.5707964f;
        alignas (16) float gains[4];
        LaneFunctions::sine (FloatLanes::of (angle, 1.5707964f - angle, 0.0f, 0.0f)).store (gains);
        wetGain = mix >= 1.0f ? 1.0f : gains[0];
        dryGain = mix <= 0.0f ? 1.0f : gains[1];
    }
}

// Wet and dry at equal power; the dry side is delayed by the tapes' latency. The wet sound
// comes trimmed for the drive.
VELLOMAR_KERNEL void VellomarAudioProcessor::mixToOutput (const BlockSignals& signals, int i, float inL, float inR,
                                                          float wetL, float wetR, const LoopValues& values)
{
    followMix (values.mix);

    // Left and right side by side.
    float dryL, dryR;
    dryDelay.process (inL, inR, dryL, dryR);
    signals.alignedL[i] = dryL;
    signals.alignedR[i] = dryR;
    const float fade = values.fade;
    const FloatLanes out = FloatLanes::of (wetL, wetR, 0.0f, 0.0f) * FloatLanes::broadcast (wetGain) * FloatLanes::broadcast (fade)
                           + FloatLanes::broadcast (dryGain) * FloatLanes::of (dryL, dryR, 0.0f, 0.0f);
    alignas (16) float sides[4];
    out.store (sides);
    signals.outL[i] = sides[0];

    if (signals.numChannels > 1)
        signals.outR[i] = sides[1];
}
