#include "presets/qv_PresetManagerDeleteWindow.h"

#include "plugin/Platform.h"
#include "plugin/SafeFile.h"
#include "presets/BrowserPalette.h"
#include "presets/LibraryFiles.h"
#include "presets/PresetNaming.h"

namespace
{
// The browser's palette under the names its painting uses.
const juce::Colour& blackColour = browserPalette::black;
const juce::Colour& lightColour = browserPalette::light;
const juce::Colour& greyColour = browserPalette::grey;
const juce::Colour& blueColour = browserPalette::blue;
const juce::Colour& tealColour = browserPalette::teal;

const char* const buttonIds[] = { "Do it!", "Cancel" };

juce::Rectangle<int> rounded (float x, float y, float w, float h)
{
    return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) };
}
} // namespace

qv_PresetManagerDeleteWindow::qv_PresetManagerDeleteWindow (juce::String pathToDelete, const juce::File& root, Actions actionsToUse,
                                                            juce::Typeface::Ptr bold)
    : path (std::move (pathToDelete)), presetRoot (root), actions (std::move (actionsToUse)), boldTypeface (std::move (bold))
{
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i] = std::make_unique<juce::TextButton>();
        addAndMakeVisible (*buttons[i]);
        buttons[i]->setComponentID (buttonIds[i]);
        buttons[i]->setAlpha (0.0f);
        buttons[i]->addListener (this);
    }
}

qv_PresetManagerDeleteWindow::~qv_PresetManagerDeleteWindow()
{
    deletion.reset();  // stops the deletion between two entries; what is gone stays gone
    buttons[1].reset();
    buttons[0].reset();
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
    for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
        if (part == "." || part == "..")
            return false;

    return PresetNaming::isInsideWithoutLinks (presetRoot, juce::File (path));
}

juce::String qv_PresetManagerDeleteWindow::getQuestion() const
{
    const juce::File target (path);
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
    if (! isTargetAccepted())
        return false;

    if (actions.aboutToRemove)
        actions.aboutToRemove();

    const juce::File target (path);
    if (! actions.remove && SafeFile::isRealFolder (target))
    {
        if (deletion != nullptr)
            return true;
        // A big folder takes a while: the message thread only watches.
        deletion = std::make_unique<PresetJob> (TRANS ("Deleting"), [target] (PresetJob::Context& context)
                                                { return LibraryFiles::removeTree (target, &context) ? juce::Result::ok()
                                                                                                     : juce::Result::fail ("The folder could not be deleted."); });
        deletion->onProgress = [this] (float) { repaint(); };
        deletion->onFinished = [this] (const juce::Result& result) { deletionEnded (result.wasOk()); };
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
    if (button->getComponentID() == buttonIds[0])
        confirm();
    else
        removeFromParent();
}

void qv_PresetManagerDeleteWindow::removeFromParent()
{
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

//==============================================================================
float qv_PresetManagerDeleteWindow::layoutUnit() const
{
    return getWidth() > 0 ? (float) getWidth() * 0.01f : unit;
}

void qv_PresetManagerDeleteWindow::resized()
{
    const auto u = layoutUnit();
    const auto w = (float) getWidth(), h = (float) getHeight();

    panelArea = { w * 0.5f - 15.0f * u, h * 0.5f - 8.0f * u, 30.0f * u, 16.0f * u };
    const auto y0 = panelArea.getY();
    buttons[1]->setBounds (rounded (w * 0.5f - 10.5f * u, y0 + 12.0f * u, 10.0f * u, 3.0f * u));
    buttons[0]->setBounds (rounded (w * 0.5f + 0.5f * u, y0 + 12.0f * u, 10.0f * u, 3.0f * u));
}

void qv_PresetManagerDeleteWindow::paint (juce::Graphics& g)
{
    const auto u = layoutUnit();

    g.fillAll (blackColour.withAlpha ((juce::uint8) 0xbf));
    g.setColour (blackColour);
    g.fillRoundedRectangle (panelArea, u);
    g.setColour (greyColour);
    g.drawRoundedRectangle (panelArea, u, 0.1f * u);

    const auto face = boldTypeface != nullptr ? juce::Font (boldTypeface) : juce::Font();
    g.setFont (face.withHeight (1.15f * u));

    const juce::Rectangle<float> box (panelArea.getX() + 3.0f * u, panelArea.getY() + 3.0f * u,
                                      juce::jmax (0.0f, panelArea.getWidth() - 6.0f * u), 3.0f * u);
    g.setColour (lightColour);
    g.drawText (getQuestion(), box, juce::Justification::centred, true);
    g.setColour (tealColour);
    g.drawText (TRANS ("Are you absolutely sure?"), box.translated (0.0f, 3.5f * u), juce::Justification::centred, true);

    if (deletion != nullptr)
    {
        // The buttons' row becomes the deletion's progress, in the download panel's look.
        const auto fraction = deletion->getProgress();
        const auto y0 = panelArea.getY();
        g.setColour (greyColour);
        g.drawText (deletion->getName() + "  " + juce::String (juce::roundToInt (fraction * 100.0f)) + "%",
                    juce::Rectangle<float> (panelArea.getX(), y0 + 10.0f * u, panelArea.getWidth(), 2.0f * u), juce::Justification::centred, true);
        const auto x0 = panelArea.getX() + 5.0f * u, x1 = panelArea.getRight() - 5.0f * u, y = y0 + 13.0f * u;
        g.setColour (blueColour.withAlpha ((juce::uint8) 0x40));
        g.drawLine (x0, y, x1, y, 0.2f * u);
        g.setColour (blueColour);
        g.drawLine (x0, y, x0 + (x1 - x0) * fraction, y, 0.2f * u);
        return;
    }

    const bool english = language == "en";
    g.setFont (face.withHeight (english ? 1.15f * u : u));
    for (const auto& button : buttons)
    {
        const bool over = button->isOver();
        const auto bounds = button->getBounds().toFloat();
        g.setColour (over ? tealColour : blueColour.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (bounds, 0.5f * u);
        g.setColour (over ? blackColour : lightColour);
        g.drawText (TRANS (button->getComponentID()), bounds, juce::Justification::centred, true);
    }
}
