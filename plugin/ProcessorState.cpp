// The state element: host state, preset files and clipboard text share one XML form.
#include "plugin/VellomarAudioProcessor.h"

#include "plugin/SafeXml.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int stateVersion = 65536;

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

