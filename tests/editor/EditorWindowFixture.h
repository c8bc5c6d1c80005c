#pragma once

#include "EditorFixture.h"
#include "editor/VellomarAudioProcessorEditor.h"

namespace juce
{
// JUCE's own step of the Linux message loop (no modal loops in this build).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// The editor window on a processor in a temporary home.
struct EditorWindowFixture : EditorFixture
{
    ~EditorWindowFixture() override { closeEditor(); }

    VellomarAudioProcessorEditor& openEditor()
    {
        closeEditor();
        editor = std::make_unique<VellomarAudioProcessorEditor> (*processor, processor->getParameterState());
        editor->getShared().animationClock = [this] { return clockMs; };
        return *editor;
    }

    void closeEditor()
    {
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    // Runs what other threads posted to the message thread.
    static void pumpMessages()
    {
        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
    }

    juce::Component& child (const juce::String& id) { auto* c = editor->findChildWithID (id); EXPECT_NE (c, nullptr) << id; return *c; }

    void click (juce::Button& button) { button.triggerClick(); pumpMessages(); }

    std::unique_ptr<VellomarAudioProcessorEditor> editor;
};
