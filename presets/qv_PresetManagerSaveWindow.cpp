/*
 * Runs the save dialog as a small state machine. commit turns the typed name into a file through
 * PresetNaming, using presetRoot and targetFolder; if that file already exists, the window first
 * switches into a replace question (replaceTarget is set, Random is hidden and the commit button
 * reads Replace). Editing the name, Cancel or Escape ends the question, while a second commit of
 * the same file creates the folders, calls actions.save and then actions.saved, and the window
 * removes itself. The buttons are invisible components found by component ID; paint draws their
 * faces and resized places them from layoutUnit and the window size.
 */
#include "presets/qv_PresetManagerSaveWindow.h"

#include "plugin/SafeFile.h"
#include "presets/BrowserPalette.h"
#include "presets/PresetNaming.h"
#include "presets/RandomPresetName.h"

qv_PresetManagerSaveWindow::qv_PresetManagerSaveWindow (const juce::File& root, const juce::String& presetName, Actions actionsToUse)
    : presetRoot (root), targetFolder (root), actions (std::move (actionsToUse))
{
    // Each button is fully transparent, so paint draws its face with paintButtonFace, while clicks
    // still reach buttonClicked through this listener.
    for (auto* button : { &cancelButton, &commitButton, &randomButton })
    {
        *button = std::make_unique<juce::TextButton>();
        addAndMakeVisible (**button);
        (*button)->setAlpha (0.0f);
        (*button)->addListener (this);
    }
    cancelButton->setComponentID ("CANCEL");
    commitButton->setComponentID ("COMMIT");
    randomButton->setComponentID ("RAND");

    const auto u = unit;
    // A password character of 0 means the name is shown as typed.
    nameEditor = std::make_unique<juce::TextEditor> (juce::String(), (juce::juce_wchar) 0);
    addAndMakeVisible (*nameEditor);
    nameEditor->setWantsKeyboardFocus (true);
    nameEditor->addListener (this);
    nameEditor->setBounds ((int) (56.5f * u), (int) (8.25f * u), (int) (34.0f * u), (int) (2.5f * u));
    nameEditor->setText (presetName, true);

    nameEditor->setColour (juce::TextEditor::backgroundColourId, browserPalette::light.withAlpha ((juce::uint8) 0x1a));
    nameEditor->setColour (juce::TextEditor::focusedOutlineColourId, browserPalette::light.withAlpha ((juce::uint8) 0x4c));
    nameEditor->setColour (juce::TextEditor::textColourId, browserPalette::light);
    nameEditor->setColour (juce::TextEditor::highlightColourId, browserPalette::blue);
    nameEditor->setColour (juce::TextEditor::highlightedTextColourId, browserPalette::light);
    nameEditor->applyColourToAllText (browserPalette::light);
    nameEditor->setFont (juce::Font (2.0f * u));
    nameEditor->applyFontToAllText (juce::Font (2.0f * u));

    // The whole name shows selected, so typing replaces all of it.
    nameEditor->setHighlightedRegion ({ 0, nameEditor->getTotalNumChars() });
}

// Fonts feed both the field (set in resized) and the painted texts, so both are redone with the
// new faces.
void qv_PresetManagerSaveWindow::setFaces (juce::Typeface::Ptr regular, juce::Typeface::Ptr bold)
{
    regularFace = std::move (regular);
    boldFace = std::move (bold);
    resized();
    repaint();
}

juce::Font qv_PresetManagerSaveWindow::fontOf (bool bold, float height) const
{
    const auto& typeface = bold ? boldFace : regularFace;
    // A face that was never set falls back to the default font at the same height.
    return (typeface != nullptr ? juce::Font (typeface) : juce::Font()).withHeight (height);
}

void qv_PresetManagerSaveWindow::focusName()
{
    // Focus is grabbed only when the field is on screen; the selection is set either way.
    if (nameEditor->isShowing())
        nameEditor->grabKeyboardFocus();
    nameEditor->setHighlightedRegion ({ 0, nameEditor->getTotalNumChars() });
}

void qv_PresetManagerSaveWindow::setTargetFolder (const juce::File& folder)
{
    targetFolder = folder;
    repaint();
}

juce::Button& qv_PresetManagerSaveWindow::getButton (const juce::String& componentId)
{
    if (componentId == "CANCEL")
        return *cancelButton;
    if (componentId == "RAND")
        return *randomButton;
    // Any ID other than CANCEL or RAND returns the commit button.
    return *commitButton;
}

//==============================================================================
void qv_PresetManagerSaveWindow::resized()
{
    const auto u = layoutUnit();
    const auto w = (float) getWidth(), h = (float) getHeight();

    // With u = 10 and an 800 by 600 window, the panel is 400 by 200 at (200, 200) and x0 is 220.
    // Cancel, commit and random then sit at x 220, 330 and 440 with y 360; the field is at y 242.5
    // and is 2.1 * 800 / 7 - 10 = 230 wide, before rounding.
    panelArea = rounded (w * 0.5f - 20.0f * u, h * 0.5f - 10.0f * u, 40.0f * u, 20.0f * u).toFloat();
    const auto y0 = panelArea.getY();
    const auto x0 = w * 0.5f - 18.0f * u;

    cancelButton->setBounds (rounded (x0, y0 + 16.0f * u, 10.0f * u, 3.0f * u));
    commitButton->setBounds (rounded (x0 + 11.0f * u, y0 + 16.0f * u, 10.0f * u, 3.0f * u));
    randomButton->setBounds (rounded (x0 + 22.0f * u, y0 + 16.0f * u, w / 7.0f, 3.0f * u));
    nameEditor->setBounds (rounded (x0, y0 + 4.25f * u, 2.1f * w / 7.0f - u, 2.0f * u));
    nameEditor->setFont (fontOf (false, 1.4f * u));
    nameEditor->applyFontToAllText (fontOf (false, 1.4f * u));
}

void qv_PresetManagerSaveWindow::paint (juce::Graphics& g)
{
    const auto u = layoutUnit();
    paintBackdrop (g);

    // Text is 1.4 units high for "en" and 1.2 units otherwise, so with u = 10 that is 14 against
    // 12.
    const bool english = language == "en";
    const auto textHeight = english ? 1.4f * u : 1.2f * u;

    const auto y0 = panelArea.getY();
    auto line = [&] (float top, juce::Colour colour, const juce::String& text)
    {
        // Only the line at the top (the folder line) is bold.
        g.setFont (fontOf (top == 0.0f, textHeight));
        // Inside the panel: a long line (a long folder name, a longer translation) is squeezed
        // a little before it is shortened.
        g.setColour (colour);
        // The 40-unit box is clipped to the panel less 2 units each side. For a 400-wide panel at
        // x 200 it runs from 220 to 580, so it is 360 wide.
        const auto box = juce::Rectangle<float> (panelArea.getX() + 2.0f * u, y0 + top, 40.0f * u, 3.0f * u)
                             .getIntersection (panelArea.reduced (2.0f * u, 0.0f));
        g.drawFittedText (text, box.toNearestInt(), juce::Justification::centredLeft, 1, 0.8f);
    };
    line (0.0f, browserPalette::light, TRANS ("Saving to folder") + "  '" + targetFolder.getFileName() + "'");
    line (1.5f * u, browserPalette::grey, TRANS ("Preset name") + ":");
    // While a question is open, the three note lines name the existing file instead of explaining
    // folder names.
    if (replaceTarget != juce::File())
    {
        line (6.0f * u, browserPalette::light, TRANS ("A preset of this name is already in this folder") + ":");
        line (7.5f * u, browserPalette::light, "'" + replaceTarget.getFileName() + "'");
        line (9.0f * u, browserPalette::grey, TRANS ("Replace it, or cancel and choose another name."));
    }
    else
    {
        line (6.0f * u, browserPalette::grey, TRANS ("To make a new folder, add a / between the folder and preset names."));
        line (7.5f * u, browserPalette::grey, TRANS ("For example, entering Foo/Bar will create a preset named Bar"));
        line (9.0f * u, browserPalette::grey, TRANS ("in a folder named Foo") + ".");
    }

    g.setFont (fontOf (true, textHeight));
    const auto blue = browserPalette::blue, teal = browserPalette::teal;
    paintButtonFace (g, *cancelButton, blue, blue.withAlpha ((juce::uint8) 0x40), TRANS ("Cancel"));
    // The caption follows replaceTarget, so it reads Replace only while the question is open.
    paintButtonFace (g, *commitButton, blue, blue.withAlpha ((juce::uint8) 0x40),
                     replaceTarget != juce::File() ? TRANS ("Replace") : TRANS ("Save"));
    // Random is hidden during a question, so its face is skipped too.
    if (randomButton->isVisible())
        paintButtonFace (g, *randomButton, teal, teal.withAlpha ((juce::uint8) 0x80), TRANS ("Random Name"));
}

//==============================================================================
void qv_PresetManagerSaveWindow::buttonClicked (juce::Button* button)
{
    const auto id = button->getComponentID();
    // Cancel during a question ends only the question: the window stays and the name is selected
    // again.
    if (id == "CANCEL" && replaceTarget != juce::File())
    {
        // Not replacing: back to the name, all of it selected for another.
        endQuestion();
        focusName();
    }
    else if (id == "CANCEL")
    {
        // Outside a question, Cancel reports through actions.cancelled, if one is set, and then
        // closes the window.
        if (actions.cancelled)
            actions.cancelled();
        removeFromParent();
    }
    else if (id == "COMMIT")
    {
        commit();
    }
    else if (id == "RAND")
    {
        // Sending the change notification lets textEditorTextChanged see the new name.
        nameEditor->setText (makeRandomPresetName(), true);
        nameEditor->repaint();
    }
}

void qv_PresetManagerSaveWindow::textEditorReturnKeyPressed (juce::TextEditor&)
{
    commit();
}

void qv_PresetManagerSaveWindow::textEditorTextChanged (juce::TextEditor&)
{
    // Any edit ends the question, so the next commit checks the file for the new name.
    if (replaceTarget != juce::File())
        endQuestion();
}

void qv_PresetManagerSaveWindow::askToReplace (const juce::File& existing)
{
    replaceTarget = existing;
    // Hiding Random leaves only Cancel and Replace during the question; endQuestion shows it
    // again.
    randomButton->setVisible (false);
    repaint();
}

void qv_PresetManagerSaveWindow::endQuestion()
{
    replaceTarget = juce::File();
    randomButton->setVisible (true);
    repaint();
}

void qv_PresetManagerSaveWindow::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    // Escape while the window asks ends the question only.
    if (replaceTarget != juce::File())
    {
        endQuestion();
        return;
    }

    // The browser takes the keys again, so a second Escape closes it.
    auto* browser = getParentComponent();
    // The parent is read before removal, since afterwards the window no longer has one.
    removeFromParent();
    if (browser != nullptr && browser->isShowing())
        browser->grabKeyboardFocus();
}

bool qv_PresetManagerSaveWindow::commit()
{
    // Once written, the window is on its way out: a second Return must not save again.
    if (committed)
        return false;

    const auto typed = nameEditor->getText();
    juce::File presetFile;
    // A name that PresetNaming refuses returns false and leaves the field and folder as they were.
    if (PresetNaming::fileForTypedName (presetRoot, targetFolder, typed, presetFile).failed())
        return false;

    // An existing preset is replaced only when the window asked about this very file.
    if (SafeFile::isRegularFile (presetFile) && presetFile != replaceTarget)
    {
        // For example, typing an existing name once only asks here. Return or Replace then finds
        // presetFile equal to replaceTarget and goes on to write.
        askToReplace (presetFile);
        return false;
    }

    // This creates any folder parts of the name, such as Foo for Foo/Bar. A failure keeps the
    // window open.
    if (presetFile.getParentDirectory().createDirectory().failed())
        return false;

    // A missing save action counts as a failed write; committed stays false, so the name can be
    // tried again.
    if (! actions.save || ! actions.save (presetFile))
        return false;

    // The flag is set before saved and removal run, so a commit reached during them returns false
    // at once.
    committed = true;
    if (actions.saved)
        actions.saved (presetFile);
    removeFromParent();
    return true;
}
