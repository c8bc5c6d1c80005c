// The global settings file shared by every instance.
#include "plugin/VellomarAudioProcessor.h"

#include "plugin/SafeXml.h"

juce::File VellomarAudioProcessor::globalsFile() const
{
    return presetRoot.getParentDirectory().getChildFile ("Vellomar_globals.txt");
}

void VellomarAudioProcessor::saveGlobals()
{
    // Only a regular file (or nothing) is replaced; a folder, link or pipe of that name stays.
    const auto file = globalsFile();
    const auto kind = SafeFile::kindOf (file);
    if (kind != SafeFile::Kind::file && kind != SafeFile::Kind::missing)
    {
        settingsFileProblem = "The settings file is not a plain file and was left alone: " + file.getFullPathName();
        return;
    }

    juce::XmlElement element ("VellomarGlobals");
    element.setAttribute ("uiWidth", uiSettings.uiWidth);
    element.setAttribute ("uiHeight", uiSettings.uiHeight);
    element.setAttribute ("openGLmode", uiSettings.openGLmode ? 1 : 0);
    element.setAttribute ("toolTips", uiSettings.toolTips ? 1 : 0);
    element.setAttribute ("animationPlayer", uiSettings.animationPlayer ? 1 : 0);
    element.setAttribute ("glowRenderer", uiSettings.glowRenderer ? 1 : 0);
    element.setAttribute ("oversamplingFactor", oversamplingFactor);

    const auto written = SafeFile::replaceWithText (file, SafeXml::toDocumentText (element));
    settingsFileProblem = written.failed() ? written.getErrorMessage() : juce::String();
}

void VellomarAudioProcessor::readGlobals()
{
    const auto file = globalsFile();
    const auto kind = SafeFile::kindOf (file);
    if (kind == SafeFile::Kind::missing)
    {
        saveGlobals();
        return;
    }

    // A pipe, a link or a folder there is never opened (a pipe would block) nor replaced.
    if (kind != SafeFile::Kind::file)
    {
        settingsFileProblem = "The settings file is not a plain file and was left alone: " + file.getFullPathName();
        return;
    }

    auto xml = SafeXml::parseFile (file);
    if (xml == nullptr)
        return;

    uiSettings.uiWidth = SafeXml::readInteger (xml->getStringAttribute ("uiWidth"));
    uiSettings.uiHeight = SafeXml::readInteger (xml->getStringAttribute ("uiHeight"));
    uiSettings.toolTips = SafeXml::readFlag (xml->getStringAttribute ("toolTips"));
    uiSettings.animationPlayer = SafeXml::readFlag (xml->getStringAttribute ("animationPlayer"));
    uiSettings.glowRenderer = SafeXml::readFlag (xml->getStringAttribute ("glowRenderer"));

    // Absent reads as 0, which like every factor other than 2 or 4 becomes 1.
    const int factor = SafeXml::readInteger (xml->getStringAttribute ("oversamplingFactor"));
    oversamplingFactor = (factor == 2 || factor == 4) ? factor : 1;
}

