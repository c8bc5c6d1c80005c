// Making the processor, the parameters' listener and smoothers, and what its face shows.
#include "plugin/VellomarAudioProcessor.h"

#include "plugin/FactoryPresets.h"
#include "plugin/Platform.h"
#include "plugin/ProductInfo.h"
#include "plugin/SafeXml.h"
#include "plugin/SyncedTimeParameter.h"

#include <cstdint>

//==============================================================================
VellomarAudioProcessor::VellomarAudioProcessor (EditorFactory factory)
    : ProcessorFace (BusesProperties()
                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "Parameters", createParameterLayout()),
      editorFactory (std::move (factory))
{
    // Each listener added here is removed in the destructor.
    for (const auto& record : parameterIds)
        apvts.addParameterListener (record.idString, this);

    // The raw atomics are cached by index, so the audio thread and parameterValue read them
    // without looking up ids.
    for (size_t i = 0; i < parameterIds.size(); ++i)
    {
        rawParameterValues[i] = apvts.getRawParameterValue (parameterIds[i].idString);
        jassert (rawParameterValues[i] != nullptr);
    }

    // Nothing is prepared yet, so every smoother jumps straight to its parameter's value.
    for (size_t i = 0; i < parameterIds.size(); ++i)
        parameterChanged (parameterIds[i].idString, rawParameterValues[i]->load());
    // parameterChanged only stores targets; this pushes them into the smoothers.
    applySmootherTargets();

    stateRootTag = ProductInfo::stateTag;
    setCurrentPresetName ("- Init -");
    currentProgram = 0;

    presetRoot = Platform::presetRootFolder();
    // Runs before the start-up preset is looked for, so a freshly installed one can be read just
    // below.
    FactoryPresets::installIfMissing (presetRoot);

    // Read only when it is a regular file: a pipe there would hang the host here.
    const auto startUp = SafeFile::descendantOf (presetRoot, FactoryPresets::startUpPreset);
    // Only a document whose root tag matches the state tag, ignoring case, is applied; anything
    // else leaves the defaults.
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
    // Passed down to both processors, which may use AVX code only when allowed.
    tapeQuad.allowAvx (allowed);
    noise.allowAvx (allowed);
}

juce::AudioProcessorEditor* VellomarAudioProcessor::createEditor()
{
    // Without a factory no editor is made, and the host receives null.
    return editorFactory ? editorFactory (*this) : nullptr;
}

VellomarAudioProcessor::~VellomarAudioProcessor()
{
    // Removed here, while the processor is whole, so apvts makes no callback into it during
    // teardown.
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
        // The parameters that have no smoother (switches, choices, the splice parameters) get
        // null, and applySmootherTargets skips them.
        default:          return nullptr;
    }
}

void VellomarAudioProcessor::applySmootherTargets() noexcept
{
    for (int i = 0; i < numParameters; ++i)
        if (auto* smoother = smootherFor (i))
            smoother->setTarget (smootherTargets[(size_t) i].load (std::memory_order_relaxed));

    bypassSmoother.setTarget (bypassTarget.load());
    // The delay switch becomes a 0 or 1 target, so turning it on or off ramps rather than steps.
    delayOnSmoother.setTarget (delayOn.load() ? 1.0f : 0.0f);
}

void VellomarAudioProcessor::parameterChanged (const juce::String& parameterID, float v)
{
    namespace P = ParameterIndex;
    const int index = parameterIndexOf (parameterID);
    // Relaxed stores are enough: each target is a lone value that applySmootherTargets picks up
    // later.
    auto setTarget = [this] (int i, float target) { smootherTargets[(size_t) i].store (target, std::memory_order_relaxed); };

    switch (index)
    {
        case P::drive: case P::flutter: case P::wow: case P::tone: case P::width: case P::noiseAmount: case P::mix:
            // Percent values become fractions: 50 becomes 0.5.
            setTarget (index, v * 0.01f);
            break;
        case P::time:
            setTarget (index, v);
            break;
        case P::feedback:
            // Feedback is held at 1 at most: 120 becomes 1.0.
            setTarget (index, juce::jmin (1.0f, v * 0.01f));
            break;
        case P::sync:
            // The Time parameter's text switches with sync; if it is not that type, only the delay
            // is told.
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
float VellomarAudioProcessor::parameterValue (int index) const noexcept
{
    // An index out of range reads as 0 rather than indexing past the array.
    if (index < 0 || index >= numParameters)
        return 0.0f;
    return rawParameterValues[(size_t) index]->load (std::memory_order_relaxed);
}

std::uint64_t VellomarAudioProcessor::copyBandLevels (Bands& destination) const noexcept
{
    return analyser.copyBandLevels (destination);
}

void VellomarAudioProcessor::setRandomSeeds (std::uint32_t seed)
{
    // Held under the callback lock so no block runs with half the seeds changed.
    const juce::ScopedLock lock (getCallbackLock());
    fixedNoiseSeed = true;
    noiseSeed = seed;
    // Each tape channel gets a distinct seed: seed 100 gives 101, then 102.
    juce::int64 k = 1;
    for (auto* tape : tapeChannels())
        tape->modulator.seedRandom ((juce::int64) seed + k++);
}

double VellomarAudioProcessor::getTailLengthSeconds() const
{
    namespace P = ParameterIndex;
    const float time = rawParameterValues[P::time]->load();
    const bool synced = rawParameterValues[P::sync]->load() > 0.5f;
    // Feedback is clamped to 0..1 here, as a fraction of 100.
    const float feedback = juce::jlimit (0.0f, 1.0f, rawParameterValues[P::feedback]->load() * 0.01f);

    // The tape's transport delay is at most its 40 ms line.
    constexpr double tapeSeconds = 0.04;
    return TapeDelay::echoDecaySeconds (TapeDelay::delaySeconds (time, synced, tailBpm.load (std::memory_order_relaxed)), feedback)
           + tapeSeconds;
}

bool VellomarAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only a stereo input is accepted; the output may be mono or stereo.
    if (layouts.getMainInputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}
