#pragma once

// JUCE's headers before Xlib's, whose macros (KeyPress) clash with JUCE's names.
#include "editor/PresetBar.h"
#include "presets/JobSteps.h"
#include "presets/qv_PresetManager.h"

#include "editor/EditorFixture.h"

// The preset bar across a 900 × 300 editor area, over the browser it opens.
struct PresetBarFixture : EditorFixture
{
    PresetBarFixture()
    {
        browser = JobSteps::openScanned (*processor, processor->getPresetRoot());
        bar = std::make_unique<PresetBar> (*shared, *browser);
        editor.setSize (900, 300);
        editor.addAndMakeVisible (*bar);
        editor.addChildComponent (*browser);
        browser->setBounds (editor.getLocalBounds());
        bar->setEditorWidth (900);
    }

    ~PresetBarFixture() override
    {
        juce::Desktop::getInstance().getAnimator().cancelAnimation (browser.get(), false);
        bar.reset();
        browser.reset();
    }

    // Through the button's own mouse handlers, as a click on screen would.
    static void click (juce::Button& button)
    {
        const auto centre = button.getLocalBounds().getCentre().toFloat();
        const auto e = mouseAt (button, centre);
        auto& asComponent = static_cast<juce::Component&> (button);
        asComponent.mouseDown (e);
        asComponent.mouseUp (e);
    }

    juce::Component editor;
    std::unique_ptr<qv_PresetManager> browser;
    std::unique_ptr<PresetBar> bar;
};
