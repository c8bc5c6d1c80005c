/*
 * Asks before deleting one library entry and then carries out the deletion. isTargetAccepted
 * checks the path and getQuestion words the question. confirm either deletes at once, through the
 * handed-in remove or the plain deletion, or, for a real folder with no remove given, starts a
 * PresetJob whose progress bar takes the place of the answer buttons. deletionEnded drops the job,
 * shows the buttons again and closes the window only on success, calling removed just before.
 * Button clicks are ignored while a job runs.
 */
#include "presets/qv_PresetManagerDeleteWindow.h"

#include "plugin/SafeFile.h"
#include "presets/BrowserPalette.h"
#include "presets/LibraryFiles.h"
#include "presets/PresetNaming.h"

qv_PresetManagerDeleteWindow::qv_PresetManagerDeleteWindow (juce::String pathToDelete, const juce::File& root, Actions actionsToUse,
                                                            juce::Typeface::Ptr bold)
    : BrowserQuestion ("Do it!", std::move (bold)), path (std::move (pathToDelete)), presetRoot (root), actions (std::move (actionsToUse))
{
}

bool qv_PresetManagerDeleteWindow::deleteFileOrFolder (const juce::File& target)
{
    // Links inside a folder are removed, never followed.
    return LibraryFiles::removeTree (target);
}

bool qv_PresetManagerDeleteWindow::isTargetAccepted() const
{
    // Only an absolute path without "." or ".." parts: the check below compares paths as text.
    if (! juce::File::isAbsolutePath (path))
        return false;
    // For example, "/lib/Bass/../x" splits into parts including "..", and is refused before any
    // text comparison.
    for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
        if (part == "." || part == "..")
            return false;

    return PresetNaming::isInsideWithoutLinks (presetRoot, juce::File (path));
}

juce::String qv_PresetManagerDeleteWindow::getQuestion() const
{
    const juce::File target (path);
    // For example, with root /lib and target /lib/Bass/Deep plus the preset extension, the
    // question names "Bass/Deep".
    auto name = target.isAChildOf (presetRoot) ? target.getRelativePathFrom (presetRoot) : target.getFileName();

    // A folder being deleted is still asked about as the folder it was.
    if (target.isDirectory() || deletion != nullptr)
        return TRANS ("Delete the folder") + " '" + name + "' " + TRANS ("and all its contents?");

    if (name.endsWithIgnoreCase (PresetNaming::presetExtension))
        name = name.dropLastCharacters (PresetNaming::presetExtension.length());
    return TRANS ("Delete the preset") + " '" + name + "'" + "?";
}

bool qv_PresetManagerDeleteWindow::confirm()
{
    // A refused target returns false without calling aboutToRemove, and the window stays open.
    if (! isTargetAccepted())
        return false;

    if (actions.aboutToRemove)
        actions.aboutToRemove();

    const juce::File target (path);
    // A handed-in remove always runs here, on the message thread. Only the plain deletion of a
    // real folder becomes a job.
    if (! actions.remove && SafeFile::isRealFolder (target))
    {
        // A second confirm while the job runs reports it as started and starts nothing more.
        if (deletion != nullptr)
            return true;
        // A big folder takes a while: the message thread only watches.
        deletion = std::make_unique<PresetJob> (TRANS ("Deleting"), [target] (PresetJob::Context& context)
                                                { return LibraryFiles::removeTree (target, &context) ? juce::Result::ok()
                                                                                                     : juce::Result::fail ("The folder could not be deleted."); });
        deletion->onProgress = [this] (float) { repaint(); };
        deletion->onFinished = [this] (const juce::Result& result) { deletionEnded (result.wasOk()); };
        // The buttons are hidden, so no second answer can come while the job runs.
        for (auto& button : buttons)
            button->setVisible (false);
        deletion->start();
        repaint();
        return true;
    }

    const bool done = actions.remove ? actions.remove (target) : deleteFileOrFolder (target);
    if (! done)
        return false;

    if (actions.removed)
        actions.removed();
    removeFromParent();
    return true;
}

void qv_PresetManagerDeleteWindow::deletionEnded (bool succeeded)
{
    // The job is dropped before its buttons reappear. A failure leaves the window open with both
    // answers shown again.
    deletion.reset();
    for (auto& button : buttons)
        button->setVisible (true);
    repaint();
    if (! succeeded)
        return;

    if (actions.removed)
        actions.removed();
    removeFromParent();
}

void qv_PresetManagerDeleteWindow::buttonClicked (juce::Button* button)
{
    if (isDeleting())
        return;
    // The first button confirms, and any other one closes the window without deleting.
    if (button == buttons[0].get())
        confirm();
    else
        removeFromParent();
}

//==============================================================================
void qv_PresetManagerDeleteWindow::paint (juce::Graphics& g)
{
    const auto u = layoutUnit();
    paintBackdrop (g);
    g.setFont (boldFont (1.15f * u));

    // The question sits 3u inside the panel's left, right and top edges, and the warning sits 3.5u
    // below it.
    const juce::Rectangle<float> box (panelArea.getX() + 3.0f * u, panelArea.getY() + 3.0f * u,
                                      juce::jmax (0.0f, panelArea.getWidth() - 6.0f * u), 3.0f * u);
    g.setColour (browserPalette::light);
    g.drawText (getQuestion(), box, juce::Justification::centred, true);
    g.setColour (browserPalette::teal);
    g.drawText (TRANS ("Are you absolutely sure?"), box.translated (0.0f, 3.5f * u), juce::Justification::centred, true);

    if (deletion == nullptr)
    {
        paintAnswers (g);
        return;
    }

    // The answers' row becomes the deletion's progress, in the download panel's look.
    const auto fraction = deletion->getProgress();
    const auto y0 = panelArea.getY();
    g.setColour (browserPalette::grey);
    // For example, a fraction of 0.42 shows the job's name followed by "42%".
    g.drawText (deletion->getName() + "  " + juce::String (juce::roundToInt (fraction * 100.0f)) + "%",
                juce::Rectangle<float> (panelArea.getX(), y0 + 10.0f * u, panelArea.getWidth(), 2.0f * u), juce::Justification::centred, true);
    const auto x0 = panelArea.getX() + 5.0f * u, x1 = panelArea.getRight() - 5.0f * u, y = y0 + 13.0f * u;
    g.setColour (browserPalette::blue.withAlpha ((juce::uint8) 0x40));
    g.drawLine (x0, y, x1, y, 0.2f * u);
    g.setColour (browserPalette::blue);
    // The bright part of the line covers the finished fraction of the span between 5u from each
    // side, laid over a faint line across the whole span.
    g.drawLine (x0, y, x0 + (x1 - x0) * fraction, y, 0.2f * u);
}
