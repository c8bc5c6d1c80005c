/*
 * Renders stereo audio through drive, tape, delay, noise and mix stages, reading its parameter
 * values from a VellomarAudioProcessor. The settings are read again at the start of every block
 * into ramps, which are advanced sample by sample. processBlock drives four tape channels: a main
 * pair that shapes the sound, and a feedback pair that sits in the echo loop. Their outputs pass
 * through a stereo tape delay, a 15 Hz high-pass and a soft limit before the equal-power dry/wet
 * mix. prepare must run first; the first block then snaps every ramp to its target. ReferenceNoise
 * crossfades between two generators when the noise type changes.
 */
#include "reference/ReferenceChain.h"

#include "plugin/VellomarAudioProcessor.h"

#include <cmath>
#include <limits>

//==============================================================================
void ReferenceNoise::prepare (double sampleRate, int seed)
{
    // The second generator's seed: the first one scrambled by the golden-ratio constant.
    generatorA.prepare (sampleRate, seed);
    // The seed is XORed as unsigned 32-bit, then cast back to int for prepare.
    generatorB.prepare (sampleRate, (int) ((std::uint32_t) seed ^ 2654435769u));
    // A 5 ms fade, i.e. 240 samples at 48 kHz.
    crossfade.steps = (int) std::floor (0.005 * sampleRate);
    crossfade.countdown = 1;
    crossfade.current = crossfade.target = 0.0f;
    // Generator A is heard first, with no fade under way.
    active = 0;
    crossfadePending = false;
}

void ReferenceNoise::setType (int type) noexcept
{
    // A new type goes to the idle generator. The fade then brings that generator in, and the heard
    // one stays as it was.
    if (type != heardGenerator().getType())
    {
        otherGenerator().setType (type);
        if (crossfadePending)
            return; // a fade in progress carries on, now towards the new type
        // The fade's value rises from 0 towards 1, the idle generator's share. nextSample swaps
        // roles once it is within 1e-4 of 1.
        crossfade.setTarget (1.0f);
        crossfadePending = true;
    }
    else if (crossfadePending)
    {
        otherGenerator().setType (type); // back to the heard type: the fade runs to the same sound
    }
}

// Sets both generators to the type and clears any fade. The heard generator stays as it was.
void ReferenceNoise::setTypeAtOnce (int type) noexcept
{
    generatorA.setType (type);
    generatorB.setType (type);
    crossfade.current = crossfade.target = 0.0f;
    crossfade.countdown = 1;
    crossfadePending = false;
}

// Both generators get the same clamped amount, so a swap never changes the level.
void ReferenceNoise::setAmount (float v) noexcept
{
    generatorA.setAmount (juce::jlimit (0.0f, 1.0f, v));
    generatorB.setAmount (juce::jlimit (0.0f, 1.0f, v));
}

NoiseGenerator::Sample ReferenceNoise::nextSample() noexcept
{
    // The heard generator runs every sample, the other only while a fade needs it.
    const bool both = crossfadePending;
    const auto a = both || active == 0 ? generatorA.nextSample() : NoiseGenerator::Sample {};
    const auto b = both || active == 1 ? generatorB.nextSample() : NoiseGenerator::Sample {};
    const float x = crossfade.next();
    // The heard index is taken before any swap, so this sample still uses the old weights.
    const int heard = active;

    // At the swap the other generator already carries almost all the weight. After the swap it is
    // heard alone with x = 0, so the sound does not jump.
    if (crossfadePending && std::abs (crossfade.current - 1.0f) < 1.0e-4f)
    {
        active = 1 - heard;
        crossfade.current = crossfade.target = 0.0f;
        crossfade.countdown = 1;
        crossfadePending = false;
    }

    // Out of a fade x stays 0, so only the heard generator contributes.
    const float shareA = heard == 0 ? 1.0f - x : x;
    const float shareB = heard == 0 ? x : 1.0f - x;
    return { shareA * a.added + shareB * b.added, shareA * a.dropout + shareB * b.dropout };
}

//==============================================================================
ReferenceChain::ReferenceChain (std::uint32_t s) : seed (s)
{
    // The four modulators are seeded seed + 1 to seed + 4, so each tape's random modulation
    // differs.
    juce::int64 k = 1;
    for (auto* tape : { &mainTapeL, &mainTapeR, &feedbackTapeL, &feedbackTapeR })
        tape->modulator.seedRandom ((juce::int64) seed + k++);
}

void ReferenceChain::takeSettings (const VellomarAudioProcessor& p)
{
    namespace P = ParameterIndex;
    auto raw = [&p] (int i) { return p.parameterValue (i); };

    // Percent parameters become 0..1. Time is taken as it stands, and feedback is capped at 1.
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

    // setSynced runs only when sync changes.
    if (const bool s = raw (P::sync) > 0.5f; s != synced)
    {
        synced = s;
        tapeDelay.setSynced (s);
    }
}

void ReferenceChain::prepare (const VellomarAudioProcessor& settings, double sampleRate, int maximumBlock, int oversamplingFactor)
{
    // sync is read before takeSettings, so the delay is set once here and takeSettings then finds
    // no change.
    synced = settings.parameterValue (ParameterIndex::sync) > 0.5f;
    tapeDelay.setSynced (synced);
    takeSettings (settings);

    for (auto* s : { &driveSmoother, &flutterSmoother, &wowSmoother, &mixSmoother, &noiseAmountSmoother })
        s->reset (sampleRate, 0.03);
    toneSmoother.reset (sampleRate, 0.02);
    widthSmoother.reset (sampleRate, 0.02);
    timeSmoother.reset (sampleRate, 0.08);
    feedbackSmoother.reset (sampleRate, 0.05);
    delayOnSmoother.reset (sampleRate, 0.01);
    bypassSmoother.reset (sampleRate, 0.05);
    postDelayFade.reset (sampleRate, 0.03);
    // The PostDelay fade starts at its end position, without a ramp.
    postDelayFade.current = postDelayFade.target = postDelay ? 1.0f : 0.0f;

    // The output fade starts open, with its 40 ms ramp ready for a state load.
    outputFade.current = outputFade.target = 1.0f;
    outputFade.countdown = 1;
    // At 48 kHz the 40 ms ramp is 1920 steps.
    outputFade.steps = (int) std::floor (sampleRate * 0.04);

    // One-pole coefficients: attack 5 ms (about 0.99584 at 48 kHz) and release 100 ms.
    // gateSmoothing is a 10 ms step-size factor, used as 1 - exp.
    gateAttack = (float) std::exp (-1.0 / (sampleRate * 0.005));
    gateRelease = (float) std::exp (-1.0 / (sampleRate * 0.1));
    gateSmoothing = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.01)));
    // The gate starts fully open with an empty envelope.
    gateGain = 1.0f;
    gateEnvelope = 0.0f;

    for (auto* tape : { &mainTapeL, &mainTapeR, &feedbackTapeL, &feedbackTapeR })
    {
        tape->prepare (sampleRate, maximumBlock);
        tape->setOversamplingFactor (oversamplingFactor);
    }

    // The dry path and the delay time both allow for the whole latency of a tape channel.
    tapeDelay.prepare (sampleRate);
    // The feedback left tape's latency is used for every path: the dry delay and the delay line's
    // offset.
    dryDelay = feedbackTapeL.getLatencySamples();
    tapeDelay.setLatencyOffset (dryDelay);
    tapeDelay.reset();
    // dryDelay + 1 slots give a delay of exactly dryDelay samples in delayDry.
    dryLineL.assign ((size_t) dryDelay + 1, 0.0f);
    dryLineR.assign ((size_t) dryDelay + 1, 0.0f);
    dryPositionL = dryPositionR = 0;
    dryBuffer.setSize (2, maximumBlock, false, true, false);

    feedbackL = feedbackR = 0.0f;
    for (auto& filter : feedbackHighPass)
    {
        filter.setSampleRate ((float) sampleRate);
        filter.setFrequency (15.0f);
    }
    for (auto& saturator : feedbackSaturator)
        saturator.limit = 1.5f;

    noise.prepare (sampleRate, (int) seed);
    // Nothing has been heard yet: the noise starts at its type, without a fade from the first.
    noise.setTypeAtOnce (noiseType);
    firstBlock = true;
}

float ReferenceChain::delayDry (std::vector<float>& line, int& position, float x) const noexcept
{
    // A ring of dryDelay + 1 samples: the sample read is the one written dryDelay samples ago.
    line[(size_t) position] = x;
    // Example: dryDelay = 3 gives a ring of 4. The write goes at p, p advances, and the read
    // returns the value written three calls ago. With dryDelay = 0, the sample just written comes
    // back.
    position = (position + 1) % (int) line.size();
    return line[(size_t) position];
}

void ReferenceChain::processBlock (const VellomarAudioProcessor& settings, juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    takeSettings (settings);

    const int n = buffer.getNumSamples();
    const int chans = juce::jmin (buffer.getNumChannels(), 2);
    // Bypass is decided before the loop, which overwrites dryBuffer with the delayed dry signal
    // used later for the bypass crossfade.
    const bool bypassActive = bypassSmoother.current > 1.0e-4f || bypassTarget > 0.5f;
    // The input is copied because buffer is overwritten sample by sample.
    dryBuffer.makeCopyOf (buffer, true);

    // Values set between the prepare step and the first block take effect at once.
    if (firstBlock)
    {
        firstBlock = false;
        delayOnSmoother.setTarget (delayOn ? 1.0f : 0.0f);
        postDelayFade.setTarget (postDelay ? 1.0f : 0.0f);
        for (auto* ramp : { &driveSmoother, &flutterSmoother, &wowSmoother, &toneSmoother, &timeSmoother, &feedbackSmoother,
                            &widthSmoother, &mixSmoother, &noiseAmountSmoother, &delayOnSmoother, &bypassSmoother, &postDelayFade })
        {
            ramp->current = ramp->target;
            // A countdown of 0 leaves each ramp at rest on its target.
            ramp->countdown = 0;
        }
        noise.setTypeAtOnce (noiseType);
    }

    // The delay is always told 120 BPM.
    tapeDelay.setBpm (120.0);
    noise.setType (noiseType);
    postDelayFade.setTarget (postDelay ? 1.0f : 0.0f);

    qvsp_tape_hysteresis* const tapes[] = { &mainTapeL, &mainTapeR, &feedbackTapeL, &feedbackTapeR };

    // A buffer with no channels is left untouched.
    for (int i = 0; i < n && chans > 0; ++i)
    {
        // Control values reach the tapes, delay and noise only every 32 samples, about 0.67 ms at
        // 48 kHz.
        if (i % 32 == 0)
        {
            tapeDelay.setTime (juce::jlimit (0.0f, 1.0f, timeSmoother.current));
            for (auto* tape : tapes)
            {
                tape->modulator.flutterDepth = juce::jlimit (0.0f, 1.0f, flutterSmoother.current) * 0.2f;
                // Splice rate is the reciprocal of spliceFreq, with the frequency floored at 0.001
                // so the rate is at most 1000.
                tape->modulator.spliceRate = 1.0f / juce::jmax (spliceFreq, 0.001f);
                tape->modulator.spliceDepth = juce::jlimit (0.0f, 1.0f, spliceDepth * 0.01f);
                tape->modulator.splicePitch = splicePitch;
                tape->modulator.spliceAmp = spliceAmp;
            }
            noise.setAmount (juce::jlimit (0.0f, 1.0f, noiseAmountSmoother.current));
        }

        // The drive sample by sample.
        const float drive = juce::jlimit (0.0f, 1.0f, driveSmoother.next());
        for (auto* tape : tapes)
        {
            tape->drive = drive;
            tape->saturationMix = drive;
            tape->setDrive (drive);
        }
        // These ramps advance every sample even though their values are read only at the 32-sample
        // updates, so their timing stays in samples.
        flutterSmoother.next();
        const float wow = wowSmoother.next();
        const float tone = toneSmoother.next();
        timeSmoother.next();
        const float feedback = feedbackSmoother.next();
        const float width = juce::jlimit (0.0f, 1.0f, widthSmoother.next());
        const float mix = mixSmoother.next();
        noiseAmountSmoother.next();
        const float fade = outputFade.next();
        const float delayGate = delayOnSmoother.next();
        const float post = postDelayFade.next();

        for (auto* tape : tapes)
        {
            tape->modulator.wowDepth = juce::jlimit (0.0f, 1.0f, wow) * 0.2f;
            // Tone runs from -1 to 1 and maps to a tilt of 0 to 1, so tone 0 gives 0.5.
            tape->tone.setTilt (juce::jlimit (0.0f, 1.0f, (tone + 1.0f) * 0.5f));
        }

        const float inL = dryBuffer.getSample (0, i);
        const float inR = chans > 1 ? dryBuffer.getSample (1, i) : inL;
        const float mono = chans > 1 ? 0.5f * (inL + inR) : inL;

        // The noise, gated by the left input's envelope.
        const auto rawNoise = noise.nextSample();
        // The envelope follows the left input only, attacking when the level rises and releasing
        // otherwise.
        const float level = std::abs (inL);
        const float envelopeCoefficient = level > gateEnvelope ? gateAttack : gateRelease;
        gateEnvelope = (1.0f - envelopeCoefficient) * level + envelopeCoefficient * gateEnvelope;
        // When gated and the envelope is at or below 0.01, the gain glides towards 0.1; otherwise
        // it glides towards 1.
        gateGain += ((gated && gateEnvelope <= 0.01f ? 0.1f : 1.0f) - gateGain) * gateSmoothing;
        const float added = rawNoise.added * gateGain;
        const float dropout = rawNoise.dropout * gateGain;
        // Noise is added, and its dropout part scales the signal. The result is held to ±1.
        auto withNoise = [added, dropout] (float x) { return juce::jlimit (-1.0f, 1.0f, x + (added + dropout * x)); };
        // Noise into the echo tapes scales with the delay's on/off ramp.
        auto echoWithNoise = [added, dropout, delayGate] (float x)
        { return juce::jlimit (-1.0f, 1.0f, x + delayGate * (added + dropout * x)); };

        const float comp = mainTapeL.driveCompensation();
        // The loop gain undoes the feedback tape's tone peak gain and applies the drive
        // compensation.
        const float loopGain = comp * (1.0f / feedbackTapeL.tone.peakGain());

        float delayOutL, delayOutR;
        tapeDelay.readStereo (delayOutL, delayOutR);

        // Both routings, mixed by the PostDelay fade; at its ends only one of them runs. The tilt
        // equaliser inverts, so every tape output is turned back.
        const float before = 1.0f - post;
        // The echo tapes stay at 0 when PostDelay is fully on, since then they are skipped.
        float tapeL, tapeR, echoTapeL = 0.0f, echoTapeR = 0.0f;
        tapeL = -mainTapeL.processSample (withNoise (before * inL + post * delayOutL));
        tapeR = -mainTapeR.processSample (withNoise (before * inR + post * delayOutR));
        if (post != 1.0f)
        {
            echoTapeL = -feedbackTapeL.processSample (echoWithNoise (feedbackL)) * loopGain;
            echoTapeR = -feedbackTapeR.processSample (echoWithNoise (feedbackR)) * loopGain;
        }

        // The tape's sound goes into the delay trimmed for the drive, and the loop takes it back
        // untrimmed, so an echo keeps its level when the drive moves.
        const float tapeFirstL = (((1.0f - width) * tapeL * delayGate + echoTapeL) * fade) * comp;
        const float tapeFirstR = (((width * 0.5f * (tapeL + tapeR) + (1.0f - width) * tapeR) * delayGate + echoTapeR) * fade) * comp;
        // The post-delay routing sends the dry mono, less (1 - width) on the left, plus the loop's
        // return into the delay.
        const float delayFirstL = ((1.0f - width) * mono + feedbackL) * fade;
        const float delayFirstR = (mono + feedbackR) * fade;
        tapeDelay.writeStereo (before * tapeFirstL + post * delayFirstL, before * tapeFirstR + post * delayFirstR);

        const float untrimmed = 1.0f / comp;
        // Before the delay, the loop returns the delay output untrimmed; after it, the main tape
        // output at loop gain.
        const float feedbackInL = before * delayOutL * untrimmed + post * tapeL * loopGain;
        const float feedbackInR = before * delayOutR * untrimmed + post * tapeR * loopGain;
        const float wetL = comp * tapeL + before * delayOutL;
        const float wetR = comp * tapeR + before * delayOutR;

        // The loop: 15 Hz high-pass, the soft limit, no denormals, then the width cross-feed.
        auto flushed = [] (float x) { return std::abs (x) < std::numeric_limits<float>::min() ? 0.0f : x; };
        const float sL = flushed (feedbackSaturator[0].process (feedbackHighPass[0].process (feedback * feedbackInL)));
        const float sR = flushed (feedbackSaturator[1].process (feedbackHighPass[1].process (feedback * feedbackInR)));
        // The cross-feed is none at width 0 and an equal blend of both sides at width 0.5.
        feedbackL = (1.0f - width) * sL + width * sR;
        feedbackR = (1.0f - width) * sR + width * sL;

        // Equal-power mix against the dry input, delayed by the tape's latency.
        const float wetGain = std::sin (mix * 1.5707964f);
        const float dryGain = std::cos (mix * 1.5707964f);
        const float dryL = delayDry (dryLineL, dryPositionL, inL);
        const float dryR = delayDry (dryLineR, dryPositionR, inR);
        // The dry buffer now holds the latency-aligned input, which the bypass crossfade below
        // reads.
        dryBuffer.setSample (0, i, dryL);
        if (chans > 1)
            dryBuffer.setSample (1, i, dryR);
        buffer.setSample (0, i, wetL * wetGain * fade + dryGain * dryL);
        if (chans > 1)
            buffer.setSample (1, i, wetR * wetGain * fade + dryGain * dryR);
    }

    // The bypass crossfades to the input through the dry path, as late as the processed sound.
    if (bypassActive)
        for (int i = 0; i < n; ++i)
            if (const float b = bypassSmoother.next(); b > 1.0e-4f)
                for (int ch = 0; ch < chans; ++ch)
                    buffer.setSample (ch, i, b * dryBuffer.getSample (ch, i) + (1.0f - b) * buffer.getSample (ch, i));
}
