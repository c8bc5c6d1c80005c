#pragma once

#include "plugin/qv_AudioProcessor.h"
#include "plugin/SafeXml.h"

#include <gtest/gtest.h>

// A processor base without the real one's fades and 90 ms of sleeps: it applies a state element
// by taking its name and its Drive value, and writes those back.
class FakeProcessor : public qv_AudioProcessor
{
public:
    FakeProcessor() { stateRootTag = "VellomarSettings"; }

    const juce::String getName() const override { return "Vellomar"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    void applyStateXml (const juce::XmlElement& element, const juce::var& = {}) override
    {
        if (! element.getTagName().equalsIgnoreCase (stateRootTag))
            return;
        ++loads;
        setCurrentPresetName (element.getStringAttribute ("PresetName"));
        drive = element.getDoubleAttribute ("Drive", drive);
    }

    void writeStateXml (juce::XmlElement& element, const juce::var& = {}) override
    {
        element.setAttribute ("PresetName", getCurrentPresetName());
        element.setAttribute ("Drive", drive);
    }

    // The program list's files, in order.
    juce::StringArray programFiles()
    {
        const juce::SpinLock::ScopedLockType lock (presetListLock);
        juce::StringArray files;
        for (const auto& entry : presetList)
            files.add (entry.presetFile.getFullPathName());
        return files;
    }

    int loads = 0;
    double drive = 0.0;
};

// Counts the host notifications that say the program list or the current program changed.
struct NotificationCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++count;
    }
    int count = 0;
};

// A fresh folder under the temporary directory, removed with the object.
struct TempFolder
{
    TempFolder() : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("vellomar-presets-" + juce::Uuid().toString()))
    {
        root.createDirectory();
    }
    ~TempFolder() { root.deleteRecursively (false); }

    // Writes a preset whose root carries the name and a Drive value; returns the file.
    juce::File preset (const juce::String& relative, const juce::String& name, double drive = 0.0) const
    {
        const auto file = root.getChildFile (relative);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellomarSettings PresetName=\""
                                           + name + "\" Drive=\"" + juce::String (drive) + "\"/>\r\n"));
        return file;
    }

    juce::File text (const juce::String& relative, const juce::String& content) const
    {
        const auto file = root.getChildFile (relative);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (content));
        return file;
    }

    juce::File root;
};
