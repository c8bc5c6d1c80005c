// Preparing to play, the oversampling switch and the latency it brings, and clearing the
// delay's memories.
#include "plugin/VellomarAudioProcessor.h"

#include "plugin/Platform.h"

#include <cmath>
#include <cstdint>
#include <limits>

//==============================================================================
void VellomarAudioProcessor::prepareToPlay (double sampleRate, int maximumBlock)
{
    if (sampleRate <= 0.0)
        return;

    const juce::ScopedLock lock (getCallbackLock());
    currentSampleRate = sampleRate;
    maximumBlock = juce::jmax (1, maximumBlock);

    applySmootherTargets();
    for (auto* s : { &driveSmoother, &flutterSmoother, &wowSmoother, &mixSmoother, &noiseAmountSmoother })
        s->reset (sampleRate, 0.03);
    toneSmoother.reset (sampleRate, 0.02);
    widthSmoother.reset (sampleRate, 0.02);
    timeSmoother.reset (sampleRate, 0.08);
    feedbackSmoother.reset (sampleRate, 0.05);
    delayOnSmoother.reset (sampleRate, 0.01);
    delayOnSmoother.current = delayOnSmoother.target = delayOn.load() ? 1.0f : 0.0f;
    postDelayFade.reset (sampleRate, 0.03);
    postDelayFade.current = postDelayFade.target = postDelay.load() ? 1.0f : 0.0f;
    echoClearFade.reset (sampleRate, 0.01);
    echoClearFade.current = echoClearFade.target = 1.0f;
    clearingEchoes = false;

    outputFade.current = outputFade.target = 1.0f;
    outputFade.countdown = 1;
    outputFade.steps = (int) std::floor (sampleRate * 0.04);
    outputFadeTarget.store (1.0f);

    gateAttack = (float) std::exp (-1.0 / (sampleRate * 0.005));
    gateRelease = (float) std::exp (-1.0 / (sampleRate * 0.1));
    gateGain = 1.0f;
    gateEnvelope = 0.0f;
    gateSmoothing = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.01)));

    for (auto* tape : tapeChannels())
        tape->prepare (sampleRate, maximumBlock);
    for (auto* tape : tapeChannels())
        tape->setOversamplingFactor (oversamplingFactor);
    tapeQuad.prepare (oversamplingFactor);
    updateLatency();
    loopTrim = 1.0f / feedbackTapeL.tone.peakGain();

    tapeDelay.prepare (sampleRate);
    timeTaken = std::numeric_limits<float>::quiet_NaN();

    bypassSmoother.reset (sampleRate, 0.05);
    bypassSmoother.current = bypassSmoother.target = bypassTarget.load();
    settleAtNextBlock.store (true);

    dryBuffer.setSize (2, maximumBlock, false, true, false);
    noiseBuffer.setSize (2, maximumBlock, false, true, false);
    alignedDry.setSize (2, maximumBlock, false, true, false);

    dryDelay.prepare();
    applyTapeLatencyToDelays();
    dryDelay.reset();

    feedbackL = feedbackR = 0.0f;
    for (auto& filter : feedbackHighPass)
    {
        filter.setSampleRate ((float) sampleRate);
        filter.setFrequency (15.0f);
    }
    loopFilters.takeCoefficients ({ &feedbackHighPass[0], &feedbackHighPass[1], nullptr, nullptr });
    for (auto& saturator : feedbackSaturator)
        saturator.limit = 1.5f;

    // Each instance and each activation gets its own noise.
    const auto seed = fixedNoiseSeed ? noiseSeed
                                     : Platform::tickSeed() ^ (std::uint32_t) reinterpret_cast<std::uintptr_t> (this);
    noise.prepare (sampleRate, (int) seed);

    analyser.prepare (sampleRate);
}

// The host hears of the whole constant delay of the tape: its 15 ms transport and the
// oversampler. Compensated for it, the dry sound at Mix 0 and the tape's sound play on time; the
// dry path and the delay time are aligned to the same latency.
void VellomarAudioProcessor::updateLatency()
{
    const int latency = juce::jmax (0, mainTapeL.getLatencySamples());
    if (latency != cachedLatency)
    {
        setLatencySamples (latency);
        cachedLatency = latency;
    }
}

void VellomarAudioProcessor::applyTapeLatencyToDelays()
{
    const int tapeLatency = juce::jmax (0, feedbackTapeL.getLatencySamples());
    tapeDelay.setLatencyOffset (tapeLatency);

    // Never on the audio thread (prepare step, or the factor switch with processing suspended),
    // so a line may grow here for a high rate's longer latency.
    if (dryDelay.longestDelay() < tapeLatency)
        dryDelay.prepare (tapeLatency);
    dryDelay.setDelay (tapeLatency);
}

void VellomarAudioProcessor::setOversamplingFactor (int factor)
{
    if (factor != 2 && factor != 4)
        factor = 1;
    if (factor == oversamplingFactor)
        return;

    suspendProcessing (true);
    {
        // Suspending does not wait for a block already running; the lock does.
        const juce::ScopedLock lock (getCallbackLock());
        oversamplingFactor = factor;
        for (auto* tape : tapeChannels())
            tape->setOversamplingFactor (factor);
        tapeQuad.prepare (factor);
        updateLatency();
        applyTapeLatencyToDelays();
        resetDsp();
    }
    suspendProcessing (false);
}

void VellomarAudioProcessor::resetDsp()
{
    clearEchoes();
    dryDelay.reset();
}

void VellomarAudioProcessor::clearEchoes() noexcept
{
    tapeDelay.reset();
    feedbackTapeL.resetState();
    feedbackTapeR.resetState();
    tapeQuad.resetLanes (0b1100);
    feedbackL = feedbackR = 0.0f;
    echoClearFade.current = echoClearFade.target = 1.0f;
    echoClearFade.countdown = 0;
    clearingEchoes = false;
}

void VellomarAudioProcessor::clearEchoesSmoothly() noexcept
{
    if (clearingEchoes)
        return;
    clearingEchoes = true;
    echoClearFade.setTarget (0.0f);
}
