// The block: taken in, cut into sub-blocks that each take the slow settings and the noise and
// go one of three ways (every value at rest, only the ramps moving, or sample by sample), then
// the bypass and the non-finite check.
#include "plugin/VellomarAudioProcessor.h"

#include "plugin/ProcessorKernels.h"

#include "dsp/BiquadLanes.h"
#include "dsp/SimdPath.h"
#include "dsp/simd/LaneFunctions.h"

#include <cmath>

void VellomarAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    noteBlockStart (buffer.getNumSamples());
    if (SimdPath::useAvx (avxAllowed))
        renderBlockAvx (buffer);
    else
        renderBlockBaseline (buffer);
}

VELLOMAR_AVX_BUILD void VellomarAudioProcessor::renderBlockAvx (juce::AudioBuffer<float>& buffer)
{
    renderBlock (buffer);
}

VELLOMAR_BASELINE_BUILD void VellomarAudioProcessor::renderBlockBaseline (juce::AudioBuffer<float>& buffer)
{
    renderBlock (buffer);
}

VELLOMAR_KERNEL void VellomarAudioProcessor::renderBlock (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    applySmootherTargets();

    const int numSamples = buffer.getNumSamples();
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    if (settleAtNextBlock.exchange (false))
        settleRamps();
    const bool bypassActive = takeBlockInput (buffer);
    followHostAndSwitches();

    // Prepared for the host's largest block, so a steady host never reallocates.
    noiseBuffer.setSize (2, numSamples, false, false, true);
    alignedDry.setSize (2, numSamples, false, false, true);

    // A mono buffer is the left of a stereo pair with the same right.
    const BlockSignals signals { numChannels > 0 ? dryBuffer.getReadPointer (0) : nullptr,
                                 numChannels > 1 ? dryBuffer.getReadPointer (1) : (numChannels > 0 ? dryBuffer.getReadPointer (0) : nullptr),
                                 numChannels > 0 ? buffer.getWritePointer (0) : nullptr,
                                 numChannels > 1 ? buffer.getWritePointer (1) : nullptr,
                                 noiseBuffer.getWritePointer (0),
                                 noiseBuffer.getWritePointer (1),
                                 alignedDry.getWritePointer (0),
                                 alignedDry.getWritePointer (1),
                                 numChannels };

    const TapeSet tapes = tapeChannels();
    bool lanesTaken = false;
    TapeSettings lanesHold;

    for (int start = 0; start < numSamples && numChannels > 0; start += subBlockLength)
    {
        const int end = juce::jmin (numSamples, start + subBlockLength);

        clearEchoesOnceFadedOut (lanesTaken);
        takeSlowSettings (tapes, lanesTaken, lanesHold);

        // The drive is fixed for the sub-block, and so is its trim.
        const float driveCompensation = mainTapeL.driveCompensation();

        renderNoise (signals, start, end);

        if (smoothersAtRest())
            renderSteadily (signals, tapes, start, end, driveCompensation, loopFilters);
        else if (onlyRampsMove())
            renderRamped (signals, tapes, start, end, loopFilters);
        else
            renderSampleBySample<false> (signals, tapes, start, end, driveCompensation, loopFilters, {});
    }

    if (bypassActive)
        applyBypass (buffer, numSamples, numChannels);

    clearNonFiniteState (buffer, numSamples, numChannels);
}

// Every ramp at its target and the noise at its type, as if they had long been there.
void VellomarAudioProcessor::settleRamps() noexcept
{
    delayOnSmoother.setTarget (delayOn.load() ? 1.0f : 0.0f);
    postDelayFade.setTarget (postDelay.load() ? 1.0f : 0.0f);
    for (int i = 0; i < numParameters; ++i)
        if (auto* smoother = smootherFor (i))
            smoother->current = smoother->target, smoother->countdown = 0;
    for (auto* ramp : { &delayOnSmoother, &bypassSmoother, &postDelayFade })
        ramp->current = ramp->target, ramp->countdown = 0;
    noise.setTypeAtOnce (noiseType.load());
}

VELLOMAR_KERNEL bool VellomarAudioProcessor::takeBlockInput (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();

    if (buffer.getNumChannels() > 0)
        analyser.addSamples (buffer.getReadPointer (0), numSamples);

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    const bool bypassActive = bypassSmoother.current > 1.0e-4f || bypassTarget.load() > 0.5f;

    // Prepared for the host's largest block, so a steady host never reallocates here.
    dryBuffer.makeCopyOf (buffer, true);
    return bypassActive;
}

VELLOMAR_KERNEL void VellomarAudioProcessor::followHostAndSwitches()
{
    if (auto* host = getPlayHead())
    {
        if (const auto position = host->getPosition())
        {
            if (const auto bpm = position->getBpm())
            {
                hostBpm = *bpm;
                tailBpm.store (hostBpm, std::memory_order_relaxed);
            }

            // A stop clears the echoes (faded, so without a click); the dry sound runs on.
            const bool playing = position->getIsPlaying();
            if (wasPlaying && ! playing)
                clearEchoesSmoothly();
            wasPlaying = playing;
        }
    }

    tapeDelay.setBpm (hostBpm);
    noise.setType (noiseType.load());
    outputFade.setTarget (outputFadeTarget.load());
    delayOnSmoother.setTarget (delayOn.load() ? 1.0f : 0.0f);
    postDelayFade.setTarget (postDelay.load() ? 1.0f : 0.0f);
}

// Faded out: the echoes are cleared between two sub-blocks, outside the lanes. What the delay
// takes in from now on fades in, so the first new echo starts smoothly too.
VELLOMAR_KERNEL void VellomarAudioProcessor::clearEchoesOnceFadedOut (bool& lanesTaken)
{
    if (clearingEchoes && echoClearFade.countdown <= 0)
    {
        lanesTaken = false;
        clearEchoes();
        echoClearFade.current = echoClearFade.target = 0.0f;
        echoClearFade.setTarget (1.0f);
    }
}

VellomarAudioProcessor::TapeSettings VellomarAudioProcessor::tapeSettingsNow() const noexcept
{
    TapeSettings t;
    t.drive = juce::jlimit (0.0f, 1.0f, driveSmoother.current);
    t.flutterDepth = juce::jlimit (0.0f, 1.0f, flutterSmoother.current) * 0.2f;
    t.spliceRate = 1.0f / juce::jmax (rawParameterValues[ParameterIndex::spliceFreq]->load(), 0.001f);
    t.spliceDepth = juce::jlimit (0.0f, 1.0f, rawParameterValues[ParameterIndex::spliceDepth]->load() * 0.01f);
    t.splicePitch = rawParameterValues[ParameterIndex::splicePitch]->load() > 0.5f;
    t.spliceAmp = rawParameterValues[ParameterIndex::spliceAmp]->load() > 0.5f;
    return t;
}

// The slow settings, every sub-block. The delay works its time out afresh only for a new value:
// tempo, sync and latency changes reach it on their own. The tapes' lanes take new settings only
// when one changed.
VELLOMAR_KERNEL void VellomarAudioProcessor::takeSlowSettings (const TapeSet& tapes, bool& lanesTaken, TapeSettings& lanesHold)
{
    const float time = juce::jlimit (0.0f, 1.0f, timeSmoother.current);
    if (! (time == timeTaken))
    {
        tapeDelay.setTime (time);
        timeTaken = time;
    }

    const TapeSettings settings = tapeSettingsNow();
    TapeSettings sameDrive = settings;
    sameDrive.drive = lanesHold.drive;
    if (lanesTaken && ! (settings == lanesHold) && sameDrive == lanesHold)
    {
        // Only the drive moved: the lanes take it as they do sample by sample, their state stays.
        for (auto* tape : tapes)
        {
            tape->drive = settings.drive;
            tape->saturationMix = settings.drive;
            tape->setDrive (settings.drive);
        }
        tapeQuad.takeDrive (settings.drive);
        lanesHold = settings;
    }
    else if (! lanesTaken || ! (settings == lanesHold))
    {
        for (auto* tape : tapes)
        {
            tape->drive = settings.drive;
            tape->saturationMix = settings.drive;
            tape->setDrive (settings.drive);
            tape->modulator.flutterDepth = settings.flutterDepth;
            tape->modulator.spliceRate = settings.spliceRate;
            tape->modulator.spliceDepth = settings.spliceDepth;
            tape->modulator.splicePitch = settings.splicePitch;
            tape->modulator.spliceAmp = settings.spliceAmp;
        }
        tapeQuad.beginBlock (tapes);
        lanesTaken = true;
        lanesHold = settings;
    }

    noise.setAmount (juce::jlimit (0.0f, 1.0f, noiseAmountSmoother.current));
}

// The noise and its gate follow the input alone, so the sub-block's noise is made first, all of
// it at once, then gated in a loop of its own.
VELLOMAR_KERNEL void VellomarAudioProcessor::renderNoise (const BlockSignals& signals, int start, int end)
{
    float* added = signals.noiseAdded;
    float* dropout = signals.noiseDropout;
    noise.render (added + start, dropout + start, end - start);

    const bool gateOn = gated.load();
    const float attack = gateAttack, release = gateRelease, smoothing = gateSmoothing;
    const auto follow = [attack, release] (float envelope, float x)
    {
        const float level = std::abs (x);
        const float envelopeCoefficient = level > envelope ? attack : release;
        return (1.0f - envelopeCoefficient) * level + envelopeCoefficient * envelope;
    };

    // While the gate stays open the gain glides towards 1 until its step rounds to nothing; from
    // there on it holds (at 1 or a hair below) and every sample is scaled alike, so the envelope
    // is followed alone. Only when the gate may move is the sub-block gated sample by sample,
    // anew from its start.
    const float heldGain = gateGain;
    if (heldGain + (1.0f - heldGain) * smoothing == heldGain)
    {
        float envelope = gateEnvelope, lowest = 1.0f;
        // Two samples a turn.
        int n = start;
        for (; n + 2 <= end; n += 2)
        {
            envelope = follow (envelope, signals.dryL[n]);
            lowest = std::min (lowest, envelope);
            envelope = follow (envelope, signals.dryL[n + 1]);
            lowest = std::min (lowest, envelope);
        }
        if (n < end)
        {
            envelope = follow (envelope, signals.dryL[n]);
            lowest = std::min (lowest, envelope);
        }

        if (! (gateOn && lowest <= 0.01f))
        {
            gateEnvelope = envelope;
            if (heldGain != 1.0f)
            {
                for (int i = start; i < end; ++i)
                {
                    added[i] *= heldGain;
                    dropout[i] *= heldGain;
                }
            }
            return;
        }
    }

    float envelope = gateEnvelope, gain = gateGain;
    for (int i = start; i < end; ++i)
    {
        envelope = follow (envelope, signals.dryL[i]);
        const float gainTarget = (gateOn && envelope <= 0.01f) ? 0.1f : 1.0f;
        gain += (gainTarget - gain) * smoothing;
        added[i] *= gain;
        dropout[i] *= gain;
    }

    gateEnvelope = envelope;
    gateGain = gain;
}

// A smoother at rest returns its target without changing, so when all of them rest the values
// they would give every sample are taken once for the sub-block.
VELLOMAR_KERNEL bool VellomarAudioProcessor::smoothersAtRest() const noexcept
{
    return driveSmoother.countdown <= 0 && flutterSmoother.countdown <= 0 && wowSmoother.countdown <= 0
           && toneSmoother.countdown <= 0 && timeSmoother.countdown <= 0 && feedbackSmoother.countdown <= 0
           && widthSmoother.countdown <= 0 && mixSmoother.countdown <= 0
           && noiseAmountSmoother.countdown <= 0 && outputFade.countdown <= 0
           && delayOnSmoother.countdown <= 0 && postDelayFade.countdown <= 0
           && echoClearFade.countdown <= 0 && ! clearingEchoes;
}

// The values a run can take sample by sample are the drive, the feedback and the mix; the
// flutter, the time and the noise amount are taken once a sub-block wherever they go. Every
// other value rests, and the tape comes before the delay.
VELLOMAR_KERNEL bool VellomarAudioProcessor::onlyRampsMove() const noexcept
{
    return wowSmoother.countdown <= 0 && toneSmoother.countdown <= 0 && widthSmoother.countdown <= 0
           && outputFade.countdown <= 0 && delayOnSmoother.countdown <= 0 && postDelayFade.countdown <= 0
           && postDelayFade.target == 0.0f && echoClearFade.countdown <= 0 && ! clearingEchoes;
}

VELLOMAR_KERNEL VellomarAudioProcessor::LoopValues VellomarAudioProcessor::restingLoopValues (const TapeSet& tapes)
{
    followWow (tapes, wowSmoother.target);
    followTone (tapes, toneSmoother.target);
    return { feedbackSmoother.target, std::min (std::max (widthSmoother.target, 0.0f), 1.0f), mixSmoother.target,
             outputFade.target, delayOnSmoother.target, postDelayFade.target, 1.0f, juce::jlimit (0.0f, 1.0f, driveSmoother.target) };
}

// A sub-block in which every value rests: with the tape before the delay, in runs as long as
// the delay allows (the echo tapes take what the loop made of the previous sample's echo, and
// a sample's echo was written at least a run earlier); with the tape after it, sample by sample.
VELLOMAR_KERNEL void VellomarAudioProcessor::renderSteadily (const BlockSignals& signals, const TapeSet& tapes, int start, int end,
                                                             float driveCompensation, BiquadLanes& feedbackFilters)
{
    const LoopValues values = restingLoopValues (tapes);
    if (values.postDelay != 0.0f)
    {
        renderSampleBySample<true> (signals, tapes, start, end, driveCompensation, feedbackFilters, values);
        return;
    }

    for (int i = start; i < end;)
    {
        const int length = tapeDelay.runLength (std::min (end - i, longestRun));
        if (length < shortestRun)
        {
            renderSampleBySample<true> (signals, tapes, i, i + 1, driveCompensation, feedbackFilters, values);
            ++i;
            continue;
        }
        if (SimdPath::useAvx (avxAllowed))
            renderRunAvx (signals, tapes, i, length, values, driveCompensation, feedbackFilters);
        else
            renderRunBaseline (signals, tapes, i, length, values, driveCompensation, feedbackFilters);
        i += length;
    }
}

// Each sample's values as the smoothers give them one after another (the resting ones return
// their targets), and what follows from them, as the sample-by-sample path works them out.
VELLOMAR_KERNEL void VellomarAudioProcessor::fillRamps (LoopRamps& ramps, int count)
{
    driveSmoother.fill (ramps.drive, count);
    feedbackSmoother.fill (ramps.feedback, count);
    mixSmoother.fill (ramps.mix, count);
    // Only advanced: the sub-blocks take them.
    float unused[subBlockLength];
    for (auto* slow : { &flutterSmoother, &timeSmoother, &noiseAmountSmoother })
        if (slow->countdown > 0)
            slow->fill (unused, count);

    const float trim = loopTrim;
    for (int n = count; n < rampRoom; ++n)
        ramps.mix[n] = 0.0f;

    for (int n = 0; n < count; ++n)
    {
        ramps.drive[n] = juce::jlimit (0.0f, 1.0f, ramps.drive[n]);
        ramps.driveGain[n] = qvsp_tape_hysteresis::driveGainFor (ramps.drive[n]);
        const float compensation = qvsp_tape_hysteresis::compensationFor (ramps.drive[n]);
        ramps.compensation[n] = compensation;
        ramps.echoScale[n] = 1.0f / compensation;
        ramps.negativeLoopGain[n] = -(compensation * trim);
    }

    // The mix gains as followMix makes them, four samples' sines at a time (the ramps have room
    // for a whole four past the sub-block's end).
    constexpr float quarterTurn = 1.5707964f;
    const FloatLanes one = FloatLanes::broadcast (1.0f), zero = FloatLanes::zero();
    for (int n = 0; n < count; n += 4)
    {
        const FloatLanes mix = FloatLanes::loadUnaligned (ramps.mix + n);
        const FloatLanes angle = mix * FloatLanes::broadcast (quarterTurn);
        const FloatLanes wet = LaneFunctions::sine (angle);
        const FloatLanes dry = LaneFunctions::sine (FloatLanes::broadcast (quarterTurn) - angle);
        Lane::select (mix >= one, one, wet).storeUnaligned (ramps.wetGain + n);
        Lane::select (mix <= zero, one, dry).storeUnaligned (ramps.dryGain + n);
    }
}

// A sub-block in which only the ramps' values move (the tape before the delay): in runs as at
// rest, each sample with its own drive, feedback and mix; a sample the delay keeps from a run
// goes alone with the same values.
VELLOMAR_KERNEL void VellomarAudioProcessor::renderRamped (const BlockSignals& signals, const TapeSet& tapes, int start, int end,
                                                           BiquadLanes& feedbackFilters)
{
    LoopValues values = restingLoopValues (tapes);
    LoopRamps ramps;
    const int count = end - start;
    fillRamps (ramps, count);

    for (int i = start; i < end;)
    {
        const int k = i - start;
        const int length = tapeDelay.runLength (std::min (end - i, longestRun));
        if (length < shortestRun)
        {
            values.drive = ramps.drive[k];
            values.feedback = ramps.feedback[k];
            values.mix = ramps.mix[k];
            tapeQuad.takeDrive (values.drive);
            renderSampleBySample<true> (signals, tapes, i, i + 1, ramps.compensation[k], feedbackFilters, values);
            ++i;
            continue;
        }
        if (SimdPath::useAvx (avxAllowed))
            renderRampedRunAvx (signals, tapes, i, length, values, feedbackFilters, ramps, k);
        else
            renderRampedRunBaseline (signals, tapes, i, length, values, feedbackFilters, ramps, k);
        i += length;
    }

    // What following the values sample by sample leaves behind: the last sample's drive in the
    // lanes and its mix gains.
    tapeQuad.takeDrive (ramps.drive[count - 1]);
    gainsMix = ramps.mix[count - 1];
    wetGain = ramps.wetGain[count - 1];
    dryGain = ramps.dryGain[count - 1];
}

// The bypassed sound is the input through the dry path, as late as the processed sound and the
// latency the host compensates: bypass never moves the timing, and its fade does not comb.
VELLOMAR_KERNEL void VellomarAudioProcessor::applyBypass (juce::AudioBuffer<float>& buffer, int numSamples, int numChannels)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float bypass = bypassSmoother.next();
        if (bypass > 1.0e-4f)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* out = buffer.getWritePointer (ch);
                out[i] = bypass * alignedDry.getSample (ch, i) + (1.0f - bypass) * out[i];
            }
    }
}
