// The state element: host state, preset files and clipboard text share one XML form.
#include "plugin/VellomarAudioProcessor.h"

#include "plugin/SafeXml.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int stateVersion = 65536;

// Names from outside are capped so a hostile file cannot flood the interface.
constexpr int maximumPresetNameLength = 256;

// The output fade's length: once blocks have stopped for longer, the fade cannot be running.
constexpr double outputFadeMilliseconds = 40.0;

// With the mix lock on, Mix keeps the value it had before the load; the host hears of it.
void restoreMix (VellomarAudioProcessor& processor, float rememberedMix)
{
    if (auto* mix = processor.getParameterState().getParameter (parameterIds[ParameterIndex::mix].idString))
        mix->setValueNotifyingHost (mix->convertTo0to1 (mix->getNormalisableRange().snapToLegalValue (rememberedMix)));
}

// Where a ramp would have ended had audio run through the load.
void settle (LinearSmoother& ramp) noexcept
{
    ramp.current = ramp.target;
    ramp.countdown = 0;
}

// Value trees have no text nodes (JUCE drops them with an assertion), so they go first.
void removeTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        removeTextElements (*child);
}

const juce::XmlElement* findParametersChild (const juce::XmlElement& element)
{
    for (auto* child : element.getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("Parameters"))
            return child;
    return nullptr;
}

// The parameter tree as loaded, made safe for the parameters: a value that is not a finite
// number counts as absent (the parameter takes its default), a value outside its parameter's
// range is clamped to it, and a parameter with no entry at all gets an entry without value so
// that it, too, takes its default instead of keeping the value it had.
juce::ValueTree loadableParameterTree (const juce::XmlElement& parametersXml, juce::AudioProcessorValueTreeState& apvts)
{
    juce::XmlElement copy (parametersXml);
    removeTextElements (copy);
    auto tree = juce::ValueTree::fromXml (copy);

    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    for (auto child : tree)
    {
        auto* parameter = apvts.getParameter (child.getProperty (idProperty).toString());
        if (parameter == nullptr || ! child.hasProperty (valueProperty))
            continue;

        // Read as the value tree reads it (locale-independent, a numeric prefix).
        const auto value = (double) child.getProperty (valueProperty);
        if (! std::isfinite (value))
        {
            child.removeProperty (valueProperty, nullptr);
            continue;
        }

        const auto& range = parameter->getNormalisableRange();
        const auto clamped = juce::jlimit ((double) range.start, (double) range.end, value);
        if (clamped != value)
            child.setProperty (valueProperty, clamped, nullptr);
    }

    for (const auto& record : parameterIds)
        if (! tree.getChildWithProperty (idProperty, juce::String (record.idString)).isValid())
            tree.appendChild (juce::ValueTree ("PARAM", { { idProperty, juce::String (record.idString) } }), nullptr);

    return tree;
}

// The parameters alone: one PARAM per parameter of this product, with its id and value.
juce::ValueTree knownParametersOnly (const juce::ValueTree& tree)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value");
    juce::ValueTree known (tree.getType());
    for (const auto& record : parameterIds)
    {
        const auto child = tree.getChildWithProperty (idProperty, juce::String (record.idString));
        juce::ValueTree param ("PARAM", { { idProperty, juce::String (record.idString) } });
        if (child.hasProperty (valueProperty))
            param.setProperty (valueProperty, child.getProperty (valueProperty), nullptr);
        known.appendChild (param, nullptr);
    }
    return known;
}

// Whether the state this tree becomes, written back as host state or as a preset file, still
// reads: JUCE writes every letter outside ASCII as a reference ("é" as "&#233;"), so carried-
// along text the reader took can come out several times larger and past its limits.
bool writesReadably (const juce::String& tag, const juce::String& presetName, const juce::ValueTree& tree)
{
    juce::XmlElement element (tag);
    element.setAttribute ("PresetName", presetName);
    element.setAttribute ("Version", stateVersion);
    element.setAttribute ("uiWidth", std::numeric_limits<int>::min());
    element.setAttribute ("uiHeight", std::numeric_limits<int>::min());
    if (auto xml = tree.createXml())
        element.addChildElement (xml.release());
    return SafeXml::isAcceptable (SafeXml::toDocumentText (element));
}
} // namespace

void VellomarAudioProcessor::writeStateXml (juce::XmlElement& element, const juce::var&)
{
    element.setAttribute ("PresetName", getCurrentPresetName());
    element.setAttribute ("Version", stateVersion);

    if (auto parameters = apvts.copyState().createXml())
        element.addChildElement (parameters.release());
}

void VellomarAudioProcessor::noteBlockStart (int numSamples) noexcept
{
    audioRunsUntil.store (stateClock() + 1000.0 * numSamples / currentSampleRate, std::memory_order_relaxed);
}

bool VellomarAudioProcessor::audioRuns() const noexcept
{
    return stateClock() <= audioRunsUntil.load (std::memory_order_relaxed) + outputFadeMilliseconds;
}

bool VellomarAudioProcessor::applyStateWhileSilent (const juce::ValueTree& tree, float rememberedMix)
{
    // Blocks run under this lock, so none starts between the check and the replacement; one
    // that comes after finds the new state in force.
    const juce::ScopedLock lock (getCallbackLock());
    if (audioRuns())
        return false;

    if (tree.isValid())
        apvts.replaceState (tree);
    resetDsp();
    // Before the ramps settle, so Mix does not come back in a ramp from the loaded value.
    if (uiSettings.mixLock)
        restoreMix (*this, rememberedMix);

    applySmootherTargets();
    for (int i = 0; i < numParameters; ++i)
        if (auto* smoother = smootherFor (i))
            settle (*smoother);
    postDelayFade.target = postDelay.load() ? 1.0f : 0.0f;
    outputFadeTarget.store (1.0f);
    outputFade.target = 1.0f;
    for (auto* ramp : { &delayOnSmoother, &bypassSmoother, &postDelayFade, &outputFade })
        settle (*ramp);
    // The noise type too, and whatever the host sets before audio comes.
    settleAtNextBlock.store (true);
    return true;
}

void VellomarAudioProcessor::applyStateXml (const juce::XmlElement& element, const juce::var&)
{
    if (! element.getTagName().equalsIgnoreCase (stateRootTag))
        return;

    const float rememberedMix = rawParameterValues[ParameterIndex::mix]->load();

    setCurrentPresetName (element.getStringAttribute ("PresetName").substring (0, maximumPresetNameLength));
    juce::ignoreUnused (SafeXml::readInteger (element.getStringAttribute ("Version")));

    // Without a Parameters child the parameters stay as they are; the rest still runs. The tree
    // is made before any lock is taken, so a waiting block is held up only by the replacement.
    const auto* parametersXml = findParametersChild (element);
    auto tree = parametersXml != nullptr ? loadableParameterTree (*parametersXml, apvts) : juce::ValueTree();

    // What the product does not know is carried along only while the state still writes as
    // something the reader takes; otherwise the parameters alone are kept.
    if (tree.isValid() && ! writesReadably (stateRootTag, getCurrentPresetName(), tree))
        tree = knownParametersOnly (tree);

    if (! applyStateWhileSilent (tree, rememberedMix))
    {
        // Audio runs: out, wait for the fade, replace with processing suspended, wait, back in.
        outputFadeTarget.exchange (0.0f);
        stateSleep (60);

        suspendProcessing (true);
        {
            // Held so the replacement and the reset never overlap a block that is still running.
            const juce::ScopedLock lock (getCallbackLock());
            if (tree.isValid())
                apvts.replaceState (tree);
            resetDsp();
        }
        suspendProcessing (false);

        stateSleep (30);
        outputFadeTarget.exchange (1.0f);

        if (uiSettings.mixLock)
            restoreMix (*this, rememberedMix);
    }

    // The value tree writes changed parameter values into itself on a timer, through the undo
    // manager; doing that now lets the clearing below leave no step behind from this load.
    juce::ignoreUnused (apvts.copyState());
    undoManager.clearUndoHistory();
    updateHostDisplay();
}

void VellomarAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement element (stateRootTag);
    writeStateXml (element);
    element.setAttribute ("uiWidth", uiSettings.uiWidth);
    element.setAttribute ("uiHeight", uiSettings.uiHeight);
    destData.reset();
    copyXmlToBinary (element, destData);
}

void VellomarAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;

    auto xml = SafeXml::parseStateBlock (data, (size_t) sizeInBytes);
    if (xml == nullptr)
        return;

    applyStateXml (*xml, 0);
    uiSettings.uiWidth = SafeXml::readInteger (xml->getStringAttribute ("uiWidth"));
    uiSettings.uiHeight = SafeXml::readInteger (xml->getStringAttribute ("uiHeight"));
}
