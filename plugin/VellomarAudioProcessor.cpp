#include "plugin/VellomarAudioProcessor.h"

#include "plugin/FactoryPresets.h"
#include "plugin/Platform.h"
#include "plugin/SafeXml.h"
#include "plugin/SyncedTimeParameter.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int stateVersion = 65536;

// Integers in the settings file are read as a decimal prefix: "4abc" is 4, "" is 0.
int integerPrefix (const juce::String& text)
{
    return (int) std::strtol (text.toRawUTF8(), nullptr, 10);
}

// Flags are true when they start with 1, t, T, y or Y.
bool flagValue (const juce::String& text)
{
    const auto c = text.trimStart()[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

// A value from outside that is not a finite number counts as absent.
bool parseFiniteNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;

    const char* start = trimmed.toRawUTF8();
    char* end = nullptr;
    result = std::strtod (start, &end);
    return end != start && *end == 0 && std::isfinite (result);
}
} // namespace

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
void VellomarAudioProcessor::writeStateXml (juce::XmlElement& element, const juce::var&)
{
    element.setAttribute ("PresetName", getCurrentPresetName());
    element.setAttribute ("Version", stateVersion);

    if (auto parameters = apvts.copyState().createXml())
        element.addChildElement (parameters.release());
}

void VellomarAudioProcessor::applyStateXml (const juce::XmlElement& element, const juce::var&)
{
    if (! element.getTagName().equalsIgnoreCase (stateRootTag))
        return;

    const float rememberedMix = rawParameterValues[ParameterIndex::mix]->load();

    // Names from outside are capped so a hostile file cannot flood the interface.
    setCurrentPresetName (element.getStringAttribute ("PresetName").substring (0, 256));
    juce::ignoreUnused (element.getIntAttribute ("Version"));

    outputFadeTarget.exchange (0.0f);
    juce::Thread::sleep (60);

    suspendProcessing (true);
    {
        // Held so the replacement and the reset never overlap a block that is still running.
        const juce::ScopedLock lock (getCallbackLock());

        const juce::XmlElement* parametersXml = nullptr;
        for (auto* child : element.getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("Parameters"))
            {
                parametersXml = child;
                break;
            }

        if (parametersXml != nullptr)
        {
            auto tree = juce::ValueTree::fromXml (*parametersXml);
            if (tree.isValid())
            {
                // Values that are not finite numbers count as absent (the default applies);
                // values outside a parameter's range are clamped to it.
                for (auto child : tree)
                {
                    const auto id = child.getProperty ("id").toString();
                    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (apvts.getParameter (id));
                    if (parameter == nullptr || ! child.hasProperty ("value"))
                        continue;

                    double value = 0.0;
                    if (! parseFiniteNumber (child.getProperty ("value").toString(), value))
                    {
                        child.removeProperty ("value", nullptr);
                        continue;
                    }

                    const auto& range = parameter->getNormalisableRange();
                    const double clamped = juce::jlimit ((double) range.start, (double) range.end, value);
                    if (clamped != value)
                        child.setProperty ("value", clamped, nullptr);
                }

                apvts.replaceState (tree);
            }
        }

        resetDsp();
    }
    suspendProcessing (false);

    juce::Thread::sleep (30);
    outputFadeTarget.exchange (1.0f);

    if (mixLock)
        if (auto* mixParameter = apvts.getParameter (parameterIds[ParameterIndex::mix].idString))
            mixParameter->setValueNotifyingHost (mixParameter->convertTo0to1 (mixParameter->getNormalisableRange().snapToLegalValue (rememberedMix)));

    undoManager.clearUndoHistory();
    updateHostDisplay();
}

void VellomarAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement element (stateRootTag);
    writeStateXml (element);
    element.setAttribute ("uiWidth", uiWidth);
    element.setAttribute ("uiHeight", uiHeight);
    destData.reset();
    copyXmlToBinary (element, destData);
}

void VellomarAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The host-state block: "VC2!", a 32-bit length, the XML text.
    if (data == nullptr || sizeInBytes <= 8)
        return;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return;

    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return;

    const auto textBytes = (size_t) juce::jmin ((juce::int64) sizeInBytes - 8, (juce::int64) length);
    const auto text = juce::String::fromUTF8 (bytes + 8, (int) textBytes);
    auto xml = SafeXml::parse (text);
    if (xml == nullptr)
        return;

    applyStateXml (*xml, 0);
    uiWidth = xml->getIntAttribute ("uiWidth", 0);
    uiHeight = xml->getIntAttribute ("uiHeight", 0);
}

//==============================================================================
juce::File VellomarAudioProcessor::globalsFile() const
{
    return presetRoot.getParentDirectory().getChildFile ("Vellomar_globals.txt");
}

void VellomarAudioProcessor::saveGlobals()
{
    juce::XmlElement element ("VellomarGlobals");
    element.setAttribute ("uiWidth", uiWidth);
    element.setAttribute ("uiHeight", uiHeight);
    element.setAttribute ("openGLmode", openGLmode ? 1 : 0);
    element.setAttribute ("toolTips", toolTips ? 1 : 0);
    element.setAttribute ("animationPlayer", animationPlayer ? 1 : 0);
    element.setAttribute ("glowRenderer", glowRenderer ? 1 : 0);
    element.setAttribute ("oversamplingFactor", oversamplingFactor);

    element.writeTo (globalsFile(), SafeXml::documentFormat());
}

void VellomarAudioProcessor::readGlobals()
{
    const auto file = globalsFile();
    if (! file.existsAsFile())
    {
        saveGlobals();
        return;
    }

    auto xml = SafeXml::parseFile (file);
    if (xml == nullptr)
        return;

    uiWidth = integerPrefix (xml->getStringAttribute ("uiWidth"));
    uiHeight = integerPrefix (xml->getStringAttribute ("uiHeight"));
    toolTips = flagValue (xml->getStringAttribute ("toolTips"));
    animationPlayer = flagValue (xml->getStringAttribute ("animationPlayer"));
    glowRenderer = flagValue (xml->getStringAttribute ("glowRenderer"));

    const int factor = xml->hasAttribute ("oversamplingFactor") ? integerPrefix (xml->getStringAttribute ("oversamplingFactor")) : 1;
    oversamplingFactor = (factor == 2 || factor == 4) ? factor : 1;
}

//==============================================================================
juce::AudioProcessor* createPluginFilter()
{
    return new VellomarAudioProcessor();
}
