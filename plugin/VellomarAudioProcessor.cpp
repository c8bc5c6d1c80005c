#include "plugin/VellomarAudioProcessor.h"

#include "plugin/FactoryPresets.h"
#include "plugin/Platform.h"
#include "plugin/SafeXml.h"
#include "plugin/SyncedTimeParameter.h"

#include <cmath>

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

    updateLatency();

    bypassSmoother.reset (sampleRate, 0.05);
    bypassSmoother.current = bypassSmoother.target = bypassTarget.load();

    dryBuffer.setSize (2, maximumBlock, false, true, false);

    const juce::dsp::ProcessSpec monoSpec { sampleRate, (juce::uint32) maximumBlock, 1 };
    for (auto* line : { &dryDelayL, &dryDelayR })
    {
        line->prepare (monoSpec);
        line->setMaximumDelayInSamples (maximumDryDelay);
        line->setDelay (0.0f);
        line->reset();
    }

    feedbackL = feedbackR = 0.0f;
}

void VellomarAudioProcessor::updateLatency()
{
    const int latency = 0;
    if (latency != cachedLatency)
    {
        setLatencySamples (latency);
        cachedLatency = latency;
    }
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
        updateLatency();
        resetDsp();
    }
    suspendProcessing (false);
}

void VellomarAudioProcessor::resetDsp()
{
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
void VellomarAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    applySmootherTargets();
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
