#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

// The maker's processor base: the current preset name, the state element's tag and a program
// list built from a folder of preset files, so hosts can show and switch presets as programs.
class qv_AudioProcessor : public juce::AudioProcessor
{
public:
    using juce::AudioProcessor::AudioProcessor;

    struct PresetEntry
    {
        juce::File presetFile;
        juce::String cachedName;
        bool nameRead = false;
    };

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    //==============================================================================
    // Applies a state element; ignores elements with a tag other than stateRootTag.
    virtual void applyStateXml (const juce::XmlElement& element, const juce::var& context = {}) = 0;
    // Fills an element whose tag the caller has set to stateRootTag.
    virtual void writeStateXml (juce::XmlElement& element, const juce::var& context = {}) = 0;

    //==============================================================================
    static juce::String presetNameOfFile (const juce::File& file);

    // Rebuilds the program list from the folder's preset files, in the preset browser's order
    // and down to its depth (PresetScan).
    void setPresetFolder (const juce::File& folder);
    // Replaces the program list with these files, in this order; the browser hands over its
    // flat list after each rebuild so both lists stay one.
    void setPresetFiles (const juce::StringArray& fullPaths);
    // Whether the program list is these files, in this order.
    bool hasPresetFiles (const juce::StringArray& fullPaths) const;
    void refreshPresetList();

    // Loads a preset file the way a click in the browser does: the state reader applies it, the
    // current program becomes its place in the program list and the host is notified. Files
    // that are not listed presets of the preset folder are refused, as are files that do not
    // read as this processor's state. Message thread only (the state reader sleeps).
    juce::Result loadPresetFile (const juce::File& file);
    juce::File getPresetFolder() const;

    juce::String getCurrentPresetName() const;
    void setCurrentPresetName (const juce::String& newName);

    //==============================================================================
    juce::String stateRootTag;
    int currentProgram = 0;
    juce::URL factoryContentUrl;
    bool factoryContentMissing = false;

protected:
    juce::Array<PresetEntry> presetList;
    mutable juce::SpinLock presetListLock;

private:
    int indexOfPresetFile (const juce::File& file);

    // Readers on other threads see the old or the new value, never a torn one.
    std::shared_ptr<const juce::String> currentPresetName = std::make_shared<const juce::String>();
    std::shared_ptr<const juce::File> presetFolder = std::make_shared<const juce::File>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qv_AudioProcessor)
};
