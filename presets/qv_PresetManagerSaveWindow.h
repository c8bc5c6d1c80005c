#pragma once

#include "presets/BrowserOverlay.h"

#include <functional>
#include <memory>

// The dialog that saves the current sound as a preset: it covers the browser, names the folder
// the preset goes to and takes a name (typed, kept from the current preset or drawn at random).
// A name may hold folder parts, which are created as needed; the name rules (PresetNaming) keep
// the file inside the library. The window knows the browser only through its actions.
class qv_PresetManagerSaveWindow : public BrowserOverlay,
                                   public juce::Button::Listener,
                                   public juce::TextEditor::Listener
{
public:
    struct Actions
    {
        // Writes the current state to the file; whether it was written.
        std::function<bool (const juce::File&)> save;
        // After a written file: the browser rebuilds, shows the new preset and fades out.
        std::function<void (const juce::File&)> saved;
        // Cancel: the browser hides at once.
        std::function<void()> cancelled;
    };

    qv_PresetManagerSaveWindow (const juce::File& presetRoot, const juce::String& presetName, Actions actions);

    void setTargetFolder (const juce::File& folder);
    // The product's faces for the texts, the field and the captions (the browser's).
    void setFaces (juce::Typeface::Ptr regular, juce::Typeface::Ptr bold);
    juce::File getTargetFolder() const { return targetFolder; }
    // The field takes the keys with the whole name selected, so typing at once replaces it.
    // Called as the window opens on screen.
    void focusName();

    // Saves under the name in the field; whether the file was written. A refused name or a
    // failed write leaves the window open with the name as typed and the folder unchanged. A
    // name whose preset exists is not saved at once: the window asks first, and a second commit
    // of the same name (Replace, or Return again) replaces the preset.
    bool commit();

    // The existing preset the window asks about replacing; empty while it asks nothing.
    juce::File getReplaceQuestion() const { return replaceTarget; }

    juce::TextEditor& getNameEditor() { return *nameEditor; }
    juce::Button& getButton (const juce::String& componentId);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    // Another name ends the question.
    void textEditorTextChanged (juce::TextEditor&) override;
    // Escape in the field closes this window only; the browser stays.
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

private:
    juce::Font fontOf (bool bold, float height) const;
    void askToReplace (const juce::File& existing);
    void endQuestion();

    const juce::File presetRoot;
    juce::File targetFolder;
    Actions actions;
    bool committed = false;
    juce::File replaceTarget;

    std::unique_ptr<juce::TextButton> cancelButton, commitButton, randomButton;
    std::unique_ptr<juce::TextEditor> nameEditor;
    juce::Typeface::Ptr regularFace, boldFace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qv_PresetManagerSaveWindow)
};
