#pragma once

#include "presets/BrowserQuestion.h"
#include "presets/PresetJob.h"

#include <functional>

// The confirmation before a preset or a folder is deleted: it covers the browser, names the
// target by its place in the library (two presets may share a name in different folders) and
// offers "Do it!" and "Cancel". It acts only on a path strictly inside the library and never
// through a linked folder. The deletion itself can be handed in, so a failing one can be tried.
class qv_PresetManagerDeleteWindow : public BrowserQuestion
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

    //==============================================================================
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;

    static bool deleteFileOrFolder (const juce::File& target);

private:
    void deletionEnded (bool succeeded);

    const juce::String path;
    const juce::File presetRoot;
    Actions actions;
    // Goes first when the window closes: the deletion stops between two entries (what is gone
    // stays gone) before the buttons it shows again.
    std::unique_ptr<PresetJob> deletion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qv_PresetManagerDeleteWindow)
};
