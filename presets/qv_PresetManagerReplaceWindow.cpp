#include "presets/qv_PresetManagerReplaceWindow.h"

#include "plugin/Platform.h"

// Names of their own: batched builds compile this file with the other windows.
namespace
{
const juce::Colour replaceBlack (0xff000000), replaceLight (0xffdddddd), replaceGrey (0xffaaaaaa),
    replaceBlue (0xff0094d8), replaceTeal (0xff50d2d7);

const char* const replaceButtonIds[] = { "Replace", "Cancel" };

juce::Rectangle<int> roundedBounds (float x, float y, float w, float h)
{
    return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) };
}
} // namespace

qv_PresetManagerReplaceWindow::qv_PresetManagerReplaceWindow (const juce::File& existingFile, std::function<void()> replaceAction,
                                                              juce::Typeface::Ptr bold)
    : existing (existingFile), replace (std::move (replaceAction)), boldTypeface (std::move (bold))
{
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i] = std::make_unique<juce::TextButton>();
        addAndMakeVisible (*buttons[i]);
        buttons[i]->setComponentID (replaceButtonIds[i]);
        buttons[i]->setAlpha (0.0f);
        buttons[i]->addListener (this);
    }
}

qv_PresetManagerReplaceWindow::~qv_PresetManagerReplaceWindow()
{
    buttons[1].reset();
    buttons[0].reset();
}

juce::String qv_PresetManagerReplaceWindow::getQuestion() const
{
    return TRANS ("Replace") + " '" + existing.getFileName() + "' " + TRANS ("in") + " '" + existing.getParentDirectory().getFileName() + "'?";
}

void qv_PresetManagerReplaceWindow::buttonClicked (juce::Button* button)
{
    // The window goes first: the export it starts may open windows of its own.
    const bool replacing = button == buttons[0].get();
    auto action = replace;
    removeFromParent();
    if (replacing && action)
        action();
}

void qv_PresetManagerReplaceWindow::removeFromParent()
{
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

//==============================================================================
float qv_PresetManagerReplaceWindow::layoutUnit() const
{
    return getWidth() > 0 ? (float) getWidth() * 0.01f : unit;
}

void qv_PresetManagerReplaceWindow::resized()
{
    const auto u = layoutUnit();
    const auto w = (float) getWidth(), h = (float) getHeight();

    panelArea = { w * 0.5f - 15.0f * u, h * 0.5f - 8.0f * u, 30.0f * u, 16.0f * u };
    const auto y0 = panelArea.getY();
    buttons[1]->setBounds (roundedBounds (w * 0.5f - 10.5f * u, y0 + 12.0f * u, 10.0f * u, 3.0f * u));
    buttons[0]->setBounds (roundedBounds (w * 0.5f + 0.5f * u, y0 + 12.0f * u, 10.0f * u, 3.0f * u));
}

void qv_PresetManagerReplaceWindow::paint (juce::Graphics& g)
{
    const auto u = layoutUnit();

    g.fillAll (replaceBlack.withAlpha ((juce::uint8) 0xbf));
    g.setColour (replaceBlack);
    g.fillRoundedRectangle (panelArea, u);
    g.setColour (replaceGrey);
    g.drawRoundedRectangle (panelArea, u, 0.1f * u);

    const auto face = boldTypeface != nullptr ? juce::Font (boldTypeface) : juce::Font();
    g.setFont (face.withHeight (1.15f * u));

    // A long file name is squeezed a little, then shortened, never drawn past the panel.
    const juce::Rectangle<float> box (panelArea.getX() + 2.0f * u, panelArea.getY() + 3.0f * u,
                                      juce::jmax (0.0f, panelArea.getWidth() - 4.0f * u), 3.0f * u);
    g.setColour (replaceLight);
    g.drawFittedText (getQuestion(), box.toNearestInt(), juce::Justification::centred, 1, 0.8f);
    g.setColour (replaceTeal);
    g.drawFittedText (TRANS ("A file of this name is already there."), box.translated (0.0f, 3.5f * u).toNearestInt(),
                      juce::Justification::centred, 1, 0.8f);

    const bool english = Platform::userInterfaceLanguage() == "en";
    g.setFont (face.withHeight (english ? 1.15f * u : u));
    for (const auto& button : buttons)
    {
        const bool over = button->isOver();
        const auto bounds = button->getBounds().toFloat();
        g.setColour (over ? replaceTeal : replaceBlue.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (bounds, 0.5f * u);
        g.setColour (over ? replaceBlack : replaceLight);
        g.drawText (TRANS (button->getComponentID()), bounds, juce::Justification::centred, true);
    }
}
