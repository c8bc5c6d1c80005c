#include "reference/ReferenceChain.h"

#include "plugin/VellomarAudioProcessor.h"

#include <cmath>
#include <limits>

ReferenceChain::ReferenceChain (std::uint32_t s) : seed (s)
{
    juce::int64 k = 1;
    for (auto* tape : { &mainTapeL, &mainTapeR, &feedbackTapeL, &feedbackTapeR })
        tape->modulator.seedRandom ((juce::int64) seed + k++);
    tapeDelay.setSynced (false);
}

void ReferenceChain::takeTargets (const VellomarAudioProcessor& p)
{
    namespace P = ParameterIndex;
    auto raw = [&p] (int i) { return p.rawParameterValues[(size_t) i]->load(); };

    driveSmoother.setTarget (raw (P::drive) * 0.01f);
    flutterSmoother.setTarget (raw (P::flutter) * 0.01f);
    wowSmoother.setTarget (raw (P::wow) * 0.01f);
    toneSmoother.setTarget (raw (P::tone) * 0.01f);
    widthSmoother.setTarget (raw (P::width) * 0.01f);
    noiseAmountSmoother.setTarget (raw (P::noiseAmount) * 0.01f);
    mixSmoother.setTarget (raw (P::mix) * 0.01f);
    timeSmoother.setTarget (raw (P::time));
    feedbackSmoother.setTarget (juce::jmin (1.0f, raw (P::feedback) * 0.01f));
    noiseType = (int) raw (P::noiseType);
    gated = raw (P::gated) > 0.5f;
    bypassTarget = raw (P::bypass) > 0.5f ? 1.0f : 0.0f;
    postDelay = raw (P::postDelay) > 0.5f;
    delayOn = raw (P::delayOn) > 0.5f;
    spliceFreq = raw (P::spliceFreq);
    spliceDepth = raw (P::spliceDepth);
    splicePitch = raw (P::splicePitch) > 0.5f;
    spliceAmp = raw (P::spliceAmp) > 0.5f;
    bypassSmoother.setTarget (bypassTarget);
    delayOnSmoother.setTarget (delayOn ? 1.0f : 0.0f);
}

void ReferenceChain::prepare (const VellomarAudioProcessor& settings, double sampleRate, int maximumBlock, int oversamplingFactor)
{
    takeTargets (settings);

    for (auto* s : { &driveSmoother, &flutterSmoother, &wowSmoother, &mixSmoother, &noiseAmountSmoother })
        s->reset (sampleRate, 0.03);
    toneSmoother.reset (sampleRate, 0.02);
    widthSmoother.reset (sampleRate, 0.02);
    timeSmoother.reset (sampleRate, 0.08);
    feedbackSmoother.reset (sampleRate, 0.05);
    delayOnSmoother.reset (sampleRate, 0.01);
    delayOnSmoother.current = delayOnSmoother.target = delayOn ? 1.0f : 0.0f;
    postDelayFade.reset (sampleRate, 0.03);
    postDelayFade.current = postDelayFade.target = postDelay ? 1.0f : 0.0f;

    outputFade.current = outputFade.target = 1.0f;
    outputFade.countdown = 1;
    outputFade.steps = (int) std::floor (sampleRate * 0.04);

    gateAttack = (float) std::exp (-1.0 / (sampleRate * 0.005));
    gateRelease = (float) std::exp (-1.0 / (sampleRate * 0.1));
    gateGain = 1.0f;
    gateEnvelope = 0.0f;
    gateSmoothing = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.01)));

    for (auto* tape : { &mainTapeL, &mainTapeR, &feedbackTapeL, &feedbackTapeR })
    {
        tape->prepare (sampleRate, maximumBlock);
        tape->setOversamplingFactor (oversamplingFactor);
    }

    tapeDelay.prepare (sampleRate);
    bypassSmoother.reset (sampleRate, 0.05);
    bypassSmoother.current = bypassSmoother.target = bypassTarget;
    dryBuffer.setSize (2, maximumBlock, false, true, false);

    const juce::dsp::ProcessSpec monoSpec { sampleRate, (juce::uint32) maximumBlock, 1 };
    for (auto* line : { &dryDelayL, &dryDelayR })
    {
        line->prepare (monoSpec);
        line->setMaximumDelayInSamples (8192);
    }
    const int tapeLatency = feedbackTapeL.getLatencySamples();
    tapeDelay.setLatencyOffset (tapeLatency);
    for (auto* line : { &dryDelayL, &dryDelayR })
    {
        line->setDelay ((float) juce::jlimit (0, 8192, tapeLatency));
        line->reset();
    }
    tapeDelay.reset();
    feedbackTapeL.resetState();
    feedbackTapeR.resetState();

    feedbackL = feedbackR = 0.0f;
    for (auto& filter : feedbackHighPass)
    {
        filter.setSampleRate ((float) sampleRate);
        filter.setFrequency (15.0f);
    }
    for (auto& saturator : feedbackSaturator)
        saturator.limit = 1.5f;

    noise.prepare (sampleRate, (int) seed);
}

void ReferenceChain::processBlock (const VellomarAudioProcessor& settings, juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    takeTargets (settings);

    const int n = buffer.getNumSamples();
    const int chans = juce::jmin (buffer.getNumChannels(), 2);
    const bool bypassActive = bypassSmoother.current > 1.0e-4f || bypassTarget > 0.5f;
    dryBuffer.makeCopyOf (buffer, true);

    tapeDelay.setBpm (120.0);
    noise.setType (noiseType);
    outputFade.setTarget (1.0f);
    postDelayFade.setTarget (postDelay ? 1.0f : 0.0f);

    float* outL = chans > 0 ? buffer.getWritePointer (0) : nullptr;
    float* outR = chans > 1 ? buffer.getWritePointer (1) : nullptr;
    const float* dryInL = chans > 0 ? dryBuffer.getReadPointer (0) : nullptr;
    const float* dryInR = chans > 1 ? dryBuffer.getReadPointer (1) : nullptr;

    ReferenceTapeChannel* tapes[] = { &mainTapeL, &mainTapeR, &feedbackTapeL, &feedbackTapeR };

    for (int i = 0; i < n && chans > 0; ++i)
    {
        // The slow settings, every 32 samples.
        if (i % 32 == 0)
        {
            tapeDelay.setTime (juce::jlimit (0.0f, 1.0f, timeSmoother.current));
            const float driveAmount = juce::jlimit (0.0f, 1.0f, driveSmoother.current);
            for (auto* tape : tapes)
            {
                tape->drive = driveAmount;
                tape->saturationMix = driveAmount;
                tape->setDrive (driveAmount);
                tape->modulator.flutterDepth = juce::jlimit (0.0f, 1.0f, flutterSmoother.current) * 0.2f;
                tape->modulator.spliceRate = 1.0f / juce::jmax (spliceFreq, 0.001f);
                tape->modulator.spliceDepth = juce::jlimit (0.0f, 1.0f, spliceDepth * 0.01f);
                tape->modulator.splicePitch = splicePitch;
                tape->modulator.spliceAmp = spliceAmp;
            }
            noise.setAmount (juce::jlimit (0.0f, 1.0f, noiseAmountSmoother.current));
        }

        driveSmoother.next();
        flutterSmoother.next();
        const float w = wowSmoother.next();
        const float t = toneSmoother.next();
        timeSmoother.next();
        const float fb = feedbackSmoother.next();
        const float wd = juce::jlimit (0.0f, 1.0f, widthSmoother.next());
        const float mix = mixSmoother.next();
        noiseAmountSmoother.next();
        const float fade = outputFade.next();
        const float don = delayOnSmoother.next();
        const float post = postDelayFade.next();

        const float wowDepth = juce::jlimit (0.0f, 1.0f, w) * 0.2f;
        const float tilt = juce::jlimit (0.0f, 1.0f, (t + 1.0f) * 0.5f);
        for (auto* tape : tapes)
        {
            tape->modulator.wowDepth = wowDepth;
            tape->tone.setTilt (tilt);
        }

        const float inL = dryInL[i];
        const float inR = chans > 1 ? dryInR[i] : inL;

        // The noise in its two parts, gated alike.
        const auto rawNoise = noise.nextSample();
        const float level = std::abs (inL);
        const float envelopeCoefficient = level > gateEnvelope ? gateAttack : gateRelease;
        gateEnvelope = (1.0f - envelopeCoefficient) * level + envelopeCoefficient * gateEnvelope;
        const float gainTarget = (gated && gateEnvelope <= 0.01f) ? 0.1f : 1.0f;
        gateGain += (gainTarget - gateGain) * gateSmoothing;
        const float added = rawNoise.added * gateGain;
        const float dropout = rawNoise.dropout * gateGain;
        auto withNoise = [added, dropout] (float x) { return juce::jlimit (-1.0f, 1.0f, x + (added + dropout * x)); };
        auto echoNoise = [added, dropout, don] (float x) { return juce::jlimit (-1.0f, 1.0f, x + don * (added + dropout * x)); };

        const float mono = chans > 1 ? 0.5f * (inL + inR) : inL;
        const float comp = mainTapeL.driveCompensation();
        const float loopGain = comp * (1.0f / feedbackTapeL.tone.peakGain());
        float tapeL, tapeR, delayOutL, delayOutR, feedbackInL, feedbackInR, wetL, wetR;

        tapeDelay.read (delayOutL, delayOutR);

        // The tilt equaliser inverts: every tape output is turned back.
        if (post == 0.0f)
        {
            tapeL = -mainTapeL.processSample (withNoise (inL));
            tapeR = -mainTapeR.processSample (withNoise (inR));
            const float echoTapeL = -feedbackTapeL.processSample (echoNoise (feedbackL)) * loopGain;
            const float echoTapeR = -feedbackTapeR.processSample (echoNoise (feedbackR)) * loopGain;

            tapeDelay.write (((1.0f - wd) * tapeL * don + echoTapeL) * fade,
                             ((wd * 0.5f * (tapeL + tapeR) + (1.0f - wd) * tapeR) * don + echoTapeR) * fade);

            feedbackInL = delayOutL;
            feedbackInR = delayOutR;
            wetL = tapeL + delayOutL;
            wetR = tapeR + delayOutR;
        }
        else if (post == 1.0f)
        {
            tapeL = -mainTapeL.processSample (withNoise (delayOutL));
            tapeR = -mainTapeR.processSample (withNoise (delayOutR));

            tapeDelay.write (((1.0f - wd) * mono + feedbackL) * fade, (mono + feedbackR) * fade);

            feedbackInL = tapeL * loopGain;
            feedbackInR = tapeR * loopGain;
            wetL = tapeL;
            wetR = tapeR;
        }
        else
        {
            const float before = 1.0f - post;
            tapeL = -mainTapeL.processSample (withNoise (before * inL + post * delayOutL));
            tapeR = -mainTapeR.processSample (withNoise (before * inR + post * delayOutR));
            const float echoTapeL = -feedbackTapeL.processSample (echoNoise (feedbackL)) * loopGain;
            const float echoTapeR = -feedbackTapeR.processSample (echoNoise (feedbackR)) * loopGain;

            const float tapeFirstL = ((1.0f - wd) * tapeL * don + echoTapeL) * fade;
            const float tapeFirstR = ((wd * 0.5f * (tapeL + tapeR) + (1.0f - wd) * tapeR) * don + echoTapeR) * fade;
            const float delayFirstL = ((1.0f - wd) * mono + feedbackL) * fade;
            const float delayFirstR = (mono + feedbackR) * fade;
            tapeDelay.write (before * tapeFirstL + post * delayFirstL, before * tapeFirstR + post * delayFirstR);

            feedbackInL = before * delayOutL + post * tapeL * loopGain;
            feedbackInR = before * delayOutR + post * tapeR * loopGain;
            wetL = tapeL + before * delayOutL;
            wetR = tapeR + before * delayOutR;
        }

        auto flushed = [] (float x) { return std::abs (x) < std::numeric_limits<float>::min() ? 0.0f : x; };
        const float sL = flushed (feedbackSaturator[0].process (feedbackHighPass[0].process (fb * feedbackInL)));
        const float sR = flushed (feedbackSaturator[1].process (feedbackHighPass[1].process (fb * feedbackInR)));
        feedbackL = (1.0f - wd) * sL + wd * sR;
        feedbackR = (1.0f - wd) * sR + wd * sL;

        const float wetGain = std::sin (mix * 1.5707964f);
        const float dryGain = std::cos (mix * 1.5707964f);

        dryDelayL.pushSample (0, inL);
        outL[i] = comp * wetL * wetGain * fade + dryGain * dryDelayL.popSample (0);
        if (chans > 1)
        {
            dryDelayR.pushSample (0, inR);
            outR[i] = comp * wetR * wetGain * fade + dryGain * dryDelayR.popSample (0);
        }
    }

    if (bypassActive)
    {
        for (int i = 0; i < n; ++i)
        {
            const float b = bypassSmoother.next();
            if (b > 1.0e-4f)
                for (int ch = 0; ch < chans; ++ch)
                {
                    auto* out = buffer.getWritePointer (ch);
                    out[i] = b * dryBuffer.getSample (ch, i) + (1.0f - b) * out[i];
                }
        }
    }
}
