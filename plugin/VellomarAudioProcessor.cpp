#include "plugin/VellomarAudioProcessor.h"

#include "plugin/ProductInfo.h"

#include "dsp/BiquadLanes.h"
#include "dsp/SimdPath.h"
#include "dsp/simd/LaneFunctions.h"

#include "plugin/FactoryPresets.h"
#include "plugin/Platform.h"
#include "plugin/SafeXml.h"
#include "plugin/SyncedTimeParameter.h"

#include <cmath>
#include <cstdint>
#include <limits>

//==============================================================================
VellomarAudioProcessor::VellomarAudioProcessor (EditorFactory factory)
    : qv_AudioProcessor (BusesProperties()
                             .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "Parameters", createParameterLayout()),
      editorFactory (std::move (factory))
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

    stateRootTag = ProductInfo::stateTag;
    setCurrentPresetName ("- Init -");
    currentProgram = 0;

    presetRoot = Platform::presetRootFolder();
    FactoryPresets::installIfMissing (presetRoot);

    // Read only when it is a regular file: a pipe there would hang the host here.
    const auto startUp = SafeFile::descendantOf (presetRoot, FactoryPresets::startUpPreset);
    if (auto xml = SafeXml::parseFile (startUp); xml != nullptr && xml->getTagName().equalsIgnoreCase (stateRootTag))
        applyStateXml (*xml, 0);

    readGlobals();
    setPresetFolder (presetRoot);

    // Nothing is prepared yet (no ramp lengths), so the smoothers jump to the start-up values.
    applySmootherTargets();
}

void VellomarAudioProcessor::allowAvx (bool allowed) noexcept
{
    avxAllowed = allowed;
    tapeQuad.allowAvx (allowed);
    noise.allowAvx (allowed);
}

juce::AudioProcessorEditor* VellomarAudioProcessor::createEditor()
{
    return editorFactory ? editorFactory (*this) : nullptr;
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

double VellomarAudioProcessor::getTailLengthSeconds() const
{
    namespace P = ParameterIndex;
    const float time = rawParameterValues[P::time]->load();
    const bool synced = rawParameterValues[P::sync]->load() > 0.5f;
    const float feedback = juce::jlimit (0.0f, 1.0f, rawParameterValues[P::feedback]->load() * 0.01f);

    // The tape's transport delay is at most its 40 ms line.
    constexpr double tapeSeconds = 0.04;
    return TapeDelay::echoDecaySeconds (TapeDelay::delaySeconds (time, synced, tailBpm.load (std::memory_order_relaxed)), feedback)
           + tapeSeconds;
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

    // The loop's two high-pass filters run side by side.
    const std::array<qvsp_filter_rbj*, 4> feedbackFilterSet { &feedbackHighPass[0], &feedbackHighPass[1], nullptr, nullptr };
    BiquadLanes feedbackFilters;
    feedbackFilters.take (feedbackFilterSet);

    const TapeSet tapes = tapeChannels();
    bool lanesTaken = false;
    TapeSettings lanesHold;

    for (int start = 0; start < numSamples && numChannels > 0; start += subBlockLength)
    {
        const int end = juce::jmin (numSamples, start + subBlockLength);

        clearEchoesOnceFadedOut (tapes, lanesTaken);
        takeSlowSettings (tapes, lanesTaken, lanesHold);

        // The drive is fixed for the sub-block, and so is its trim.
        const float driveCompensation = mainTapeL.driveCompensation();

        renderNoise (signals, start, end);

        if (smoothersAtRest())
            renderSteadily (signals, tapes, start, end, driveCompensation, feedbackFilters);
        else if (onlyRampsMove())
            renderRamped (signals, tapes, start, end, feedbackFilters);
        else
            renderSampleBySample<false> (signals, tapes, start, end, driveCompensation, feedbackFilters, {});
    }

    if (lanesTaken)
        tapeQuad.endBlock (tapes);
    feedbackFilters.give (feedbackFilterSet);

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

// Faded out: the echoes are cleared between two sub-blocks, outside the lanes. What the delay
// takes in from now on fades in, so the first new echo starts smoothly too.
VELLOMAR_KERNEL void VellomarAudioProcessor::clearEchoesOnceFadedOut (const TapeSet& tapes, bool& lanesTaken)
{
    if (clearingEchoes && echoClearFade.countdown <= 0)
    {
        if (lanesTaken)
            tapeQuad.endBlock (tapes);
        lanesTaken = false;
        clearEchoes();
        echoClearFade.current = echoClearFade.target = 0.0f;
        echoClearFade.setTarget (1.0f);
    }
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
        if (lanesTaken)
            tapeQuad.endBlock (tapes);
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

namespace
{
// The longest run: a sub-block, which the dry delay's lines allow for.
constexpr int longestRun = VellomarAudioProcessor::subBlockLength;
static_assert (longestRun <= DryDelay::runGuard);

// Shorter runs go sample by sample: the stages' set-up would cost more than they spare.
constexpr int shortestRun = 4;
} // namespace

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

namespace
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
} // namespace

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

namespace
{
// x kept to -1 .. 1 in two instructions; a NaN stays a NaN, as with juce::jlimit.
inline __attribute__ ((always_inline)) float withinUnit (float x) noexcept { return std::min (std::max (x, -1.0f), 1.0f); }

// The noise on a signal: laid over it, and Dust drops the signal itself out.
inline __attribute__ ((always_inline)) float withNoise (float x, float added, float dropout) noexcept
{
    return withinUnit (x + (added + dropout * x));
}
} // namespace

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

namespace
{
// x * 0 is 0 for every finite x and NaN for infinities and NaNs, so a sum of such products tells
// whether all were finite without a branch per value (four at a time in lanes).
bool allFinite (const float* x, int n) noexcept
{
    FloatLanes sums = FloatLanes::zero();
    int i = 0;
    for (; i + 4 <= n; i += 4)
        sums += FloatLanes::loadUnaligned (x + i) * FloatLanes::zero();
    float rest = 0.0f;
    for (; i < n; ++i)
        rest += x[i] * 0.0f;
    alignas (16) float lanes[4];
    sums.store (lanes);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]) + rest == 0.0f;
}

bool allFinite (std::initializer_list<float> values) noexcept
{
    return allFinite (values.begin(), (int) values.size());
}

bool hasFiniteState (const qvsp_filter_rbj& f) noexcept { return allFinite ({ f.x1, f.x2, f.y1, f.y2 }); }
bool hasFiniteState (const qvsp_filter_velkin& f) noexcept { return allFinite ({ f.x1, f.y1, f.y2 }); }
} // namespace

void VellomarAudioProcessor::clearNonFiniteState (juce::AudioBuffer<float>& buffer, int n, int chans) noexcept
{
    // The delay's loop: the carried feedback and its filters. The lines themselves are too long
    // to scan every block; what they hold reaches the feedback and the output, checked here.
    bool loopIsFinite = allFinite ({ feedbackL, feedbackR }) && hasFiniteState (feedbackHighPass[0])
                        && hasFiniteState (feedbackHighPass[1]);

    const auto tapes = tapeChannels();
    for (size_t i = 0; i < tapes.size(); ++i)
    {
        auto& tape = *tapes[i];
        if (allFinite ({ tape.magnetisation, tape.previousField, tape.dcBlockInput, tape.dcBlockOutput }) && hasFiniteState (tape.preEmphasis)
            && hasFiniteState (tape.deEmphasis) && hasFiniteState (tape.tone.lowShelf) && hasFiniteState (tape.tone.highShelf))
            continue;

        tape.resetState();
        tape.preEmphasis.reset();
        tape.deEmphasis.reset();
        tape.tone.reset();
        tapeQuad.resetLanes (1 << i);

        // A feedback tape is part of the loop.
        loopIsFinite = loopIsFinite && i < 2;
    }

    if (! allFinite ({ gateEnvelope, gateGain }) || (chans > 0 && ! allFinite (noiseBuffer.getReadPointer (0), n)))
    {
        noise.clearFilters();
        gateEnvelope = 0.0f;
        gateGain = 1.0f;
    }

    bool outputIsFinite = true;
    for (int ch = 0; ch < chans; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        if (allFinite (out, n))
            continue;

        outputIsFinite = false;
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (out[i]))
                out[i] = 0.0f;
    }

    // A bad output sample may have come out of any line: the delay's, the dry path's or a
    // tape's transport, none of which is scanned; all of them start again from silence.
    if (! outputIsFinite)
    {
        for (auto* tape : { &mainTapeL, &mainTapeR })
            tape->resetState();
        tapeQuad.resetLanes (0b0011);
    }

    if (! loopIsFinite || ! outputIsFinite)
    {
        for (auto& filter : feedbackHighPass)
            filter.reset();
        resetDsp();
    }
}
