#pragma once

#include "plugin/Platform.h"
#include "presets/PresetJob.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <memory>

// The confirmation before a preset or a folder is deleted: it covers the browser, names the
// target by its place in the library (two presets may share a name in different folders) and
// offers "Do it!" and "Cancel". It acts only on a path strictly inside the library and never
// through a linked folder. The deletion itself can be handed in, so a failing one can be tried.
class qv_PresetManagerDeleteWindow : public juce::Component,
                                     public juce::Button::Listener
{
public:
    struct Actions
    {
        // Deletes the file, or the folder with everything in it; whether that succeeded. Empty
        // means the plain file-system deletion.
        std::function<bool (const juce::File&)> remove;
        // Just before the deletion, and after it succeeded.
        std::function<void()> aboutToRemove;
        std::function<void()> removed;
    };

    qv_PresetManagerDeleteWindow (juce::String pathToDelete, const juce::File& presetRoot, Actions actions,
                                  juce::Typeface::Ptr boldTypeface = nullptr);
    ~qv_PresetManagerDeleteWindow() override;

    // Whether the path is one this window may delete.
    bool isTargetAccepted() const;
    // The question the window asks.
    juce::String getQuestion() const;
    // "Do it!": whether the target is gone, or, for a folder deleted by the file system's own
    // deletion, whether its deletion has started: that runs as a job with its progress in the
    // window, which closes when it succeeds. A refused target or a failed deletion keeps the
    // window open.
    bool confirm();
    bool isDeleting() const noexcept { return deletion != nullptr; }
    PresetJob* getDeletion() const noexcept { return deletion.get(); }

    juce::Button& getButton (int index) { return *buttons[(size_t) index]; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    static bool deleteFileOrFolder (const juce::File& target);

    float unit = 9.0f;
    // The interface language as a lower-case code; English texts are drawn larger. The
    // environment's unless the owner (or a test) sets another.
    juce::String language = Platform::userInterfaceLanguage();

private:
    float layoutUnit() const;
    void removeFromParent();
    void deletionEnded (bool succeeded);

    const juce::String path;
    const juce::File presetRoot;
    Actions actions;
    juce::Typeface::Ptr boldTypeface;
    juce::Rectangle<float> panelArea;
    std::array<std::unique_ptr<juce::TextButton>, 2> buttons;
    std::unique_ptr<PresetJob> deletion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qv_PresetManagerDeleteWindow)
};
