// The global settings file shared by every instance.
#include "plugin/VellomarAudioProcessor.h"

#include "plugin/SafeXml.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Integers are read as a decimal prefix: "4abc" is 4, "" is 0.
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
} // namespace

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

