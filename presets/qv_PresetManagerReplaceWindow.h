#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <memory>

// The question before an export replaces a file of the same name in the chosen folder: it covers
// the browser like the delete window, names the file and offers "Replace" and "Cancel". Nothing
// is replaced until "Replace" is clicked; either button closes the window.
class qv_PresetManagerReplaceWindow : public juce::Component,
                                      public juce::Button::Listener
{
public:
    qv_PresetManagerReplaceWindow (const juce::File& existingFile, std::function<void()> replace, juce::Typeface::Ptr boldTypeface = nullptr);
    ~qv_PresetManagerReplaceWindow() override;

    // The question the window asks.
    juce::String getQuestion() const;
    juce::File getExistingFile() const { return existing; }
    // 0: "Replace", 1: "Cancel".
    juce::Button& getButton (int index) { return *buttons[(size_t) index]; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    float unit = 9.0f;

private:
    float layoutUnit() const;
    void removeFromParent();

    const juce::File existing;
    std::function<void()> replace;
    juce::Typeface::Ptr boldTypeface;
    juce::Rectangle<float> panelArea;
    std::array<std::unique_ptr<juce::TextButton>, 2> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qv_PresetManagerReplaceWindow)
};
