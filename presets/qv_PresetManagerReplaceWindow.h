#pragma once

#include "presets/BrowserQuestion.h"

#include <functional>

// The question before an export replaces a file of the same name in the chosen folder: it covers
// the browser like the delete window, names the file and offers "Replace" and "Cancel". Nothing
// is replaced until "Replace" is clicked; either button closes the window.
class qv_PresetManagerReplaceWindow : public BrowserQuestion
{
public:
    qv_PresetManagerReplaceWindow (const juce::File& existingFile, std::function<void()> replace, juce::Typeface::Ptr boldTypeface = nullptr);

    // The question the window asks.
    juce::String getQuestion() const;
    juce::File getExistingFile() const { return existing; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;

private:
    const juce::File existing;
    std::function<void()> replace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qv_PresetManagerReplaceWindow)
};
