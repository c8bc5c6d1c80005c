// The global settings file shared by every instance.
#include "plugin/VellomarAudioProcessor.h"

#include "plugin/SafeXml.h"

juce::File VellomarAudioProcessor::globalsFile() const
{
    return presetRoot.getParentDirectory().getChildFile ("Vellomar_globals.txt");
}

void VellomarAudioProcessor::saveGlobals()
{
    // A folder of that name stays: JUCE's replace step would remove it when it is empty.
    const auto file = globalsFile();
    if (file.isDirectory())
        return;

    juce::XmlElement element ("VellomarGlobals");
    element.setAttribute ("uiWidth", uiWidth);
    element.setAttribute ("uiHeight", uiHeight);
    element.setAttribute ("openGLmode", openGLmode ? 1 : 0);
    element.setAttribute ("toolTips", toolTips ? 1 : 0);
    element.setAttribute ("animationPlayer", animationPlayer ? 1 : 0);
    element.setAttribute ("glowRenderer", glowRenderer ? 1 : 0);
    element.setAttribute ("oversamplingFactor", oversamplingFactor);

    element.writeTo (file, SafeXml::documentFormat());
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

    uiWidth = SafeXml::readInteger (xml->getStringAttribute ("uiWidth"));
    uiHeight = SafeXml::readInteger (xml->getStringAttribute ("uiHeight"));
    toolTips = SafeXml::readFlag (xml->getStringAttribute ("toolTips"));
    animationPlayer = SafeXml::readFlag (xml->getStringAttribute ("animationPlayer"));
    glowRenderer = SafeXml::readFlag (xml->getStringAttribute ("glowRenderer"));

    // Absent reads as 0, which like every factor other than 2 or 4 becomes 1.
    const int factor = SafeXml::readInteger (xml->getStringAttribute ("oversamplingFactor"));
    oversamplingFactor = (factor == 2 || factor == 4) ? factor : 1;
}

