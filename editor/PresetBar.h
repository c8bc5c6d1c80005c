#pragma once

#include "editor/SharedInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class qv_PresetManager;

// The strip at the top centre of the editor: a name box with the current preset's name (and
// " *" while the parameters have changed since the last load), step areas at both ends of the
// box for the previous and next preset, a favourite star right of it, and a click on the name
// that fades the preset browser in. The editor gives it its bounds with boundsFor.
class PresetBar : public juce::Component,
                  private juce::Button::Listener,
                  private juce::Timer
{
public:
    PresetBar (SharedInterface& shared, qv_PresetManager& browser);
    ~PresetBar() override;

    // The bar's areas in the editor's coordinates, for an editor of width w (u = w / 100).
    struct Layout
    {
        juce::Rectangle<float> presetNameArea, previousArea, nextArea;
        juce::Rectangle<int> favouriteButton;
        juce::Rectangle<int> bounds; // all of the above
    };
    static Layout layoutFor (float editorWidth);

    // Lays the bar out for the editor's width and takes its bounds within the editor.
    void setEditorWidth (int editorWidth);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;

    // The 33 ms tick: repaints the name box when the modified state changes.
    void updateModifiedMarker();

    // The star outline in its 12 × 11 design space.
    static juce::Path createStarPath();

    // The text the name box shows.
    juce::String getShownName() const;

    juce::TextButton& getFavouriteButton() noexcept { return *favouriteButton; }
    const Layout& getLayout() const noexcept { return layout; }

    static constexpr int tickMs = 33;

private:
    void buttonClicked (juce::Button*) override;
    void timerCallback() override { updateModifiedMarker(); }

    // An area in the editor's coordinates, in this component's.
    juce::Rectangle<float> local (juce::Rectangle<float> editorArea) const;

    SharedInterface& shared;
    qv_PresetManager& browser;
    std::unique_ptr<juce::TextButton> favouriteButton;
    juce::Path starPath;
    Layout layout;
    bool lastCanUndo = false;

    JUCE_DECLARE_NON_COPYABLE (PresetBar)
};
