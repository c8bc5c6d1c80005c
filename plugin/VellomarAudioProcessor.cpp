#include "plugin/VellomarAudioProcessor.h"

#include "dsp/BiquadLanes.h"
#include "dsp/SimdPath.h"

#include "plugin/FactoryPresets.h"
#include "plugin/Platform.h"
#include "plugin/SafeXml.h"
#include "plugin/SyncedTimeParameter.h"

#include <cmath>
#include <cstdint>
#include <limits>

//==============================================================================
VellomarAudioProcessor::VellomarAudioProcessor()
    : qv_AudioProcessor (BusesProperties()
                             .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "Parameters", createParameterLayout())
{
    for (const auto& record : parameterIds)
        apvts.addParameterListener (record.idString, this);

    for (size_t i = 0; i < parameterIds.size(); ++i)
    {
        rawParameterValues[i] = apvts.getRawParameterValue (parameterIds[i].idString);
        jassert (rawParameterValues[i] != nullptr);
    }

    // Nothing is prepared yet, so every smoother jumps straight to its parameter's value.
    for (size_t i = 0; i < parameterIds.size(); ++i)
        parameterChanged (parameterIds[i].idString, rawParameterValues[i]->load());
    applySmootherTargets();

    stateRootTag = "VellomarSettings";
    setCurrentPresetName ("- Init -");
    currentProgram = 0;

    presetRoot = Platform::presetRootFolder();
    FactoryPresets::installIfMissing (presetRoot);

    const auto startUp = presetRoot.getChildFile (FactoryPresets::startUpPreset);
    if (startUp.existsAsFile())
        if (auto xml = SafeXml::parseFile (startUp); xml != nullptr && xml->getTagName().equalsIgnoreCase (stateRootTag))
            applyStateXml (*xml, 0);

    readGlobals();
    setPresetFolder (presetRoot);

    // Nothing is prepared yet (no ramp lengths), so the smoothers jump to the start-up values.
    applySmootherTargets();
}

VellomarAudioProcessor::~VellomarAudioProcessor()
{
    for (const auto& record : parameterIds)
        apvts.removeParameterListener (record.idString, this);
}

//==============================================================================
LinearSmoother* VellomarAudioProcessor::smootherFor (int parameterIndex) noexcept
{
    namespace P = ParameterIndex;
    switch (parameterIndex)
    {
        case P::drive:       return &driveSmoother;
        case P::flutter:     return &flutterSmoother;
        case P::wow:         return &wowSmoother;
        case P::tone:        return &toneSmoother;
        case P::time:        return &timeSmoother;
        case P::feedback:    return &feedbackSmoother;
        case P::width:       return &widthSmoother;
        case P::noiseAmount: return &noiseAmountSmoother;
        case P::mix:         return &mixSmoother;
        default:          return nullptr;
    }
}

void VellomarAudioProcessor::applySmootherTargets() noexcept
{
    for (int i = 0; i < numParameters; ++i)
        if (auto* smoother = smootherFor (i))
            smoother->setTarget (smootherTargets[(size_t) i].load (std::memory_order_relaxed));

    bypassSmoother.setTarget (bypassTarget.load());
    delayOnSmoother.setTarget (delayOn.load() ? 1.0f : 0.0f);
}

void VellomarAudioProcessor::parameterChanged (const juce::String& parameterID, float v)
{
    namespace P = ParameterIndex;
    const int index = parameterIndexOf (parameterID);
    auto setTarget = [this] (int i, float target) { smootherTargets[(size_t) i].store (target, std::memory_order_relaxed); };

    switch (index)
    {
        case P::drive: case P::flutter: case P::wow: case P::tone: case P::width: case P::noiseAmount: case P::mix:
            setTarget (index, v * 0.01f);
            break;
        case P::time:
            setTarget (index, v);
            break;
        case P::feedback:
            setTarget (index, juce::jmin (1.0f, v * 0.01f));
            break;
        case P::sync:
            if (auto* timeParameter = dynamic_cast<qv::SyncedTimeParameter*> (apvts.getParameter ("Time")))
                timeParameter->setSynced (v > 0.5f);
            tapeDelay.setSynced (v > 0.5f);
            break;
        case P::noiseType:
            noiseType.exchange ((int) v);
            break;
        case P::gated:
            gated.exchange (v > 0.5f);
            break;
        case P::bypass:
            bypassTarget.exchange (v > 0.5f ? 1.0f : 0.0f);
            break;
        case P::postDelay:
            postDelay.exchange (v > 0.5f);
            break;
        case P::delayOn:
            delayOn.exchange (v > 0.5f);
            break;
        default:
            // The splice parameters are read raw every block; unknown ids are ignored.
            break;
    }
}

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

    tapeDelay.prepare (sampleRate);

    bypassSmoother.reset (sampleRate, 0.05);
    bypassSmoother.current = bypassSmoother.target = bypassTarget.load();

    dryBuffer.setSize (2, maximumBlock, false, true, false);
    noiseBuffer.setSize (1, maximumBlock, false, true, false);

    for (auto* line : { &dryDelayL, &dryDelayR })
        line->prepare();
    applyTapeLatencyToDelays();
    dryDelayL.reset();
    dryDelayR.reset();

    feedbackL = feedbackR = 0.0f;
    for (auto& filter : feedbackHighPass)
    {
        filter.setSampleRate ((float) sampleRate);
        filter.setFrequency (15.0f);
    }
    for (auto& saturator : feedbackSaturator)
        saturator.limit = 1.5f;

    // Each instance and each activation gets its own noise.
    const auto seed = fixedNoiseSeed ? noiseSeed
                                     : Platform::tickSeed() ^ (std::uint32_t) reinterpret_cast<std::uintptr_t> (this);
    noise.prepare (sampleRate, (int) seed);

    analyser.prepare (sampleRate);
}

// Only the oversampler's share of the tape latency is reported; the 15 ms wow delay is part of
// the tape sound, but the dry path and the delay time are aligned to the whole latency.
void VellomarAudioProcessor::updateLatency()
{
    const int latency = mainTapeL.oversamplingFactor > 1 ? mainTapeL.getOversamplerLatencySamples() : 0;
    if (latency != cachedLatency)
    {
        setLatencySamples (latency);
        cachedLatency = latency;
    }
}

void VellomarAudioProcessor::applyTapeLatencyToDelays()
{
    const int tapeLatency = feedbackTapeL.getLatencySamples();
    tapeDelay.setLatencyOffset (tapeLatency);
    const int dryDelay = juce::jlimit (0, maximumDryDelay, tapeLatency);
    dryDelayL.setDelay (dryDelay);
    dryDelayR.setDelay (dryDelay);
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

void VellomarAudioProcessor::setRandomSeeds (std::uint32_t seed)
{
    const juce::ScopedLock lock (getCallbackLock());
    fixedNoiseSeed = true;
    noiseSeed = seed;
    juce::int64 k = 1;
    for (auto* tape : tapeChannels())
        tape->modulator.seedRandom ((juce::int64) seed + k++);
}

void VellomarAudioProcessor::resetDsp()
{
    tapeDelay.reset();
    feedbackTapeL.resetState();
    feedbackTapeR.resetState();
    tapeQuad.resetLanes (0b1100);
    feedbackL = feedbackR = 0.0f;
    dryDelayL.reset();
    dryDelayR.reset();
}

bool VellomarAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainInputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

//==============================================================================
void VellomarAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (SimdPath::useAvx())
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

    const int n = buffer.getNumSamples();
    const int chans = juce::jmin (buffer.getNumChannels(), 2);

    if (buffer.getNumChannels() > 0)
    {
        const auto* input = buffer.getReadPointer (0);
        for (int i = 0; i < n; ++i)
            analyser.addSample (input[i]);
    }

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, n);

    const bool bypassActive = bypassSmoother.current > 1.0e-4f || bypassTarget.load() > 0.5f;

    // Prepared for the host's largest block, so a steady host never reallocates here.
    dryBuffer.makeCopyOf (buffer, true);

    if (auto* host = getPlayHead())
    {
        if (const auto position = host->getPosition())
        {
            if (const auto bpm = position->getBpm())
                hostBpm = *bpm;

            const bool playing = position->getIsPlaying();
            if (wasPlaying && ! playing)
                resetDsp();
            wasPlaying = playing;
        }
    }

    tapeDelay.setBpm (hostBpm);
    tapeDelay.setTime (juce::jlimit (0.0f, 1.0f, timeSmoother.current));

    const float driveAmount = juce::jlimit (0.0f, 1.0f, driveSmoother.current);
    const float flutterDepth = juce::jlimit (0.0f, 1.0f, flutterSmoother.current) * 0.2f;
    const float spliceRate = 1.0f / juce::jmax (rawParameterValues[ParameterIndex::spliceFreq]->load(), 0.001f);
    const float spliceDepth = juce::jlimit (0.0f, 1.0f, rawParameterValues[ParameterIndex::spliceDepth]->load() * 0.01f);
    const bool splicePitch = rawParameterValues[ParameterIndex::splicePitch]->load() > 0.5f;
    const bool spliceAmp = rawParameterValues[ParameterIndex::spliceAmp]->load() > 0.5f;

    const auto tapes = tapeChannels();
    for (auto* tape : tapes)
    {
        tape->drive = driveAmount;
        tape->saturationMix = driveAmount;
        tape->setDrive (driveAmount);
        tape->modulator.flutterDepth = flutterDepth;
        tape->modulator.spliceRate = spliceRate;
        tape->modulator.spliceDepth = spliceDepth;
        tape->modulator.splicePitch = splicePitch;
        tape->modulator.spliceAmp = spliceAmp;
    }

    tapeQuad.beginBlock (tapes);

    noise.setType (noiseType.load());
    noise.setAmount (juce::jlimit (0.0f, 1.0f, noiseAmountSmoother.current));

    outputFade.setTarget (outputFadeTarget.load());
    delayOnSmoother.setTarget (delayOn.load() ? 1.0f : 0.0f);

    // The drive is fixed for the block, and so is its trim.
    const float comp = mainTapeL.driveCompensation();

    float* outL = chans > 0 ? buffer.getWritePointer (0) : nullptr;
    float* outR = chans > 1 ? buffer.getWritePointer (1) : nullptr;
    const float* dryInL = chans > 0 ? dryBuffer.getReadPointer (0) : nullptr;
    const float* dryInR = chans > 1 ? dryBuffer.getReadPointer (1) : nullptr;

    // The shelves' coefficients cost three exponentials each: only when the tilt moved.
    auto followTone = [this, &tapes] (float t) __attribute__ ((always_inline))
    {
        const float tilt = juce::jlimit (0.0f, 1.0f, (t + 1.0f) * 0.5f);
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
            tapeQuad.takeToneSettings (tapes);
    };

    auto followWow = [&tapes] (float w) __attribute__ ((always_inline))
    {
        const float wowDepth = juce::jlimit (0.0f, 1.0f, w) * 0.2f;
        for (auto* tape : tapes)
            tape->modulator.wowDepth = wowDepth;
    };

    // A smoother at rest returns its target without changing, so when all of them rest the
    // values they would give every sample are taken once for the block.
    const bool steady = driveSmoother.countdown <= 0 && flutterSmoother.countdown <= 0 && wowSmoother.countdown <= 0
                        && toneSmoother.countdown <= 0 && timeSmoother.countdown <= 0 && feedbackSmoother.countdown <= 0
                        && widthSmoother.countdown <= 0 && mixSmoother.countdown <= 0
                        && noiseAmountSmoother.countdown <= 0 && outputFade.countdown <= 0
                        && delayOnSmoother.countdown <= 0;

    // The noise and its gate follow the input alone, so the block's noise is made first, in a
    // loop of its own. Prepared for the host's largest block, so a steady host never reallocates.
    noiseBuffer.setSize (1, n, false, false, true);
    float* const gatedNoise = noiseBuffer.getWritePointer (0);
    for (int i = 0; i < n && chans > 0; ++i)
    {
        const float inL = dryInL[i];
        const float rawNoise = noise.processSample (inL);
        const float level = std::abs (inL);
        const float envelopeCoefficient = level > gateEnvelope ? gateAttack : gateRelease;
        gateEnvelope = (1.0f - envelopeCoefficient) * level + envelopeCoefficient * gateEnvelope;
        const float gainTarget = (gated.load() && gateEnvelope <= 0.01f) ? 0.1f : 1.0f;
        gateGain += (gainTarget - gateGain) * gateSmoothing;
        gatedNoise[i] = rawNoise * gateGain;
    }

    // The loop's two high-pass filters run side by side.
    const std::array<qvsp_filter_rbj*, 4> feedbackFilterSet { &feedbackHighPass[0], &feedbackHighPass[1], nullptr, nullptr };
    BiquadLanes feedbackFilters;
    feedbackFilters.take (feedbackFilterSet);

    auto renderSamples = [&] (auto steadyBlock) __attribute__ ((always_inline))
    {
        constexpr bool steadyValues = decltype (steadyBlock)::value;

        float fb = feedbackSmoother.target, wd = juce::jlimit (0.0f, 1.0f, widthSmoother.target);
        float mix = mixSmoother.target, fade = outputFade.target, don = delayOnSmoother.target;

        if constexpr (steadyValues)
        {
            if (n > 0 && chans > 0)
            {
                followWow (wowSmoother.target);
                followTone (toneSmoother.target);
            }
        }

        for (int i = 0; i < n && chans > 0; ++i)
        {
            if constexpr (! steadyValues)
            {
                driveSmoother.next();
                flutterSmoother.next();
                const float w = wowSmoother.next();
                const float t = toneSmoother.next();
                timeSmoother.next();
                fb = feedbackSmoother.next();
                wd = juce::jlimit (0.0f, 1.0f, widthSmoother.next());
                mix = mixSmoother.next();
                noiseAmountSmoother.next();
                fade = outputFade.next();
                don = delayOnSmoother.next();

                followWow (w);
                followTone (t);
            }

            const float inL = dryInL[i];
            const float inR = chans > 1 ? dryInR[i] : inL;

            const float noiseSample = gatedNoise[i];

            const float mono = chans > 1 ? 0.5f * (inL + inR) : inL;

            float tapeL, tapeR, delayOutL, delayOutR, feedbackInL, feedbackInR, wetL, wetR;

            if (! postDelay.load())
            {
                const float tapeIn[4] = { juce::jlimit (-1.0f, 1.0f, inL + noiseSample),
                                          juce::jlimit (-1.0f, 1.0f, inR + noiseSample),
                                          juce::jlimit (-1.0f, 1.0f, noiseSample + feedbackL),
                                          juce::jlimit (-1.0f, 1.0f, noiseSample + feedbackR) };
                float tapeOut[4];
                tapeQuad.process (tapes, tapeIn, tapeOut, 4);
                tapeL = tapeOut[0];
                tapeR = tapeOut[1];
                const float echoTapeL = tapeOut[2];
                const float echoTapeR = tapeOut[3];

                const float delayInL = ((1.0f - wd) * tapeL * don + echoTapeL) * fade;
                const float delayInR = ((wd * 0.5f * (tapeL + tapeR) + (1.0f - wd) * tapeR) * don + echoTapeR) * fade;
                tapeDelay.processStereo (delayInL, delayInR, delayOutL, delayOutR);

                feedbackInL = delayOutL;
                feedbackInR = delayOutR;
                wetL = tapeL + delayOutL;
                wetR = tapeR + delayOutR;
            }
            else
            {
                const float delayInL = ((1.0f - wd) * mono + feedbackL) * fade;
                const float delayInR = (mono + feedbackR) * fade;
                tapeDelay.processStereo (delayInL, delayInR, delayOutL, delayOutR);

                // The feedback tapes rest in this mode; only the main pair runs.
                const float tapeIn[4] = { juce::jlimit (-1.0f, 1.0f, delayOutL + noiseSample),
                                          juce::jlimit (-1.0f, 1.0f, delayOutR + noiseSample), 0.0f, 0.0f };
                float tapeOut[4];
                tapeQuad.process (tapes, tapeIn, tapeOut, 2);
                tapeL = tapeOut[0];
                tapeR = tapeOut[1];

                feedbackInL = tapeL;
                feedbackInR = tapeR;
                wetL = tapeL;
                wetR = tapeR;
            }

            // The loop: 15 Hz high-pass against DC, a soft limit at 1.5, no denormals, and the width
            // cross-feed (0 feeds each side itself, 1 feeds the other side: ping-pong).
            auto flushed = [] (float x) __attribute__ ((always_inline)) { return std::abs (x) < std::numeric_limits<float>::min() ? 0.0f : x; };
            alignas (16) float passed[4];
            _mm_store_ps (passed, feedbackFilters.process (_mm_setr_ps (fb * feedbackInL, fb * feedbackInR, 0.0f, 0.0f)));
            const float sL = flushed (feedbackSaturator[0].process (passed[0]));
            const float sR = flushed (feedbackSaturator[1].process (passed[1]));
            feedbackL = (1.0f - wd) * sL + wd * sR;
            feedbackR = (1.0f - wd) * sR + wd * sL;

            if (mix != gainsMix)
            {
                gainsMix = mix;
                wetGain = std::sin (mix * 1.5707964f);
                dryGain = std::cos (mix * 1.5707964f);
            }

            outL[i] = comp * wetL * wetGain * fade + dryGain * dryDelayL.process (inL);

            if (chans > 1)
            {
                outR[i] = comp * wetR * wetGain * fade + dryGain * dryDelayR.process (inR);
            }
        }
    };

    if (steady)
        renderSamples (std::true_type {});
    else
        renderSamples (std::false_type {});

    tapeQuad.endBlock (tapes);
    feedbackFilters.give (feedbackFilterSet);

    // The bypassed sound is the input as it arrived, without the dry path's latency alignment.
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

juce::AudioProcessorEditor* VellomarAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

//==============================================================================
juce::AudioProcessor* createPluginFilter()
{
    return new VellomarAudioProcessor();
}
