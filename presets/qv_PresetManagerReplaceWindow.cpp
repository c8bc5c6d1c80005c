/*
 * Asks whether an existing file should be replaced. The question names the file and its folder,
 * and paint draws it with a second line above the answers that BrowserQuestion paints. Any click
 * closes the window first, and only the first button then runs the replace action.
 */
#include "presets/qv_PresetManagerReplaceWindow.h"

#include "presets/BrowserPalette.h"

qv_PresetManagerReplaceWindow::qv_PresetManagerReplaceWindow (const juce::File& existingFile, std::function<void()> replaceAction,
                                                              juce::Typeface::Ptr bold)
    : BrowserQuestion ("Replace", std::move (bold)), existing (existingFile), replace (std::move (replaceAction))
{
}

juce::String qv_PresetManagerReplaceWindow::getQuestion() const
{
    // For example, Pad.xml in a folder named Warm reads: Replace 'Pad.xml' in 'Warm'?
    return TRANS ("Replace") + " '" + existing.getFileName() + "' " + TRANS ("in") + " '" + existing.getParentDirectory().getFileName() + "'?";
}

void qv_PresetManagerReplaceWindow::buttonClicked (juce::Button* button)
{
    // The window goes first: the export it starts may open windows of its own.
    const bool replacing = button == buttons[0].get();
    // The action is copied to a local so the call after removal reads no member of the window.
    auto action = replace;
    removeFromParent();
    if (replacing && action)
        action();
}

//==============================================================================
void qv_PresetManagerReplaceWindow::paint (juce::Graphics& g)
{
    const auto u = layoutUnit();
    paintBackdrop (g);
    g.setFont (boldFont (1.15f * u));

    // A long file name is squeezed a little, then shortened, never drawn past the panel.
    const juce::Rectangle<float> box (panelArea.getX() + 2.0f * u, panelArea.getY() + 3.0f * u,
                                      juce::jmax (0.0f, panelArea.getWidth() - 4.0f * u), 3.0f * u);
    // The box is 4 units narrower than the panel and is clamped at zero width. With u = 10 and a
    // 300-wide panel it is 260 by 30, and the second line is drawn 35 lower.
    g.setColour (browserPalette::light);
    g.drawFittedText (getQuestion(), box.toNearestInt(), juce::Justification::centred, 1, 0.8f);
    g.setColour (browserPalette::teal);
    g.drawFittedText (TRANS ("A file of this name is already there."), box.translated (0.0f, 3.5f * u).toNearestInt(),
                      juce::Justification::centred, 1, 0.8f);

    paintAnswers (g);
}
