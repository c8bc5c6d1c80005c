/*
 * Builds a preferences panel of transparent buttons over a darkened editor and applies each switch
 * to the processor as it is clicked. The constructor copies the current interface settings and
 * oversampling factor into the buttons' toggle states. resized computes the panel and every
 * button's bounds from the shared unit, and paint draws the panel, switches and captions at
 * matching offsets. buttonClicked tells the buttons apart by name and writes each change straight
 * into the processor's settings; only SAVE writes them out, and SAVE or a click outside the panel
 * removes the view from its parent.
 */
#include "editor/SettingsView.h"

#include "editor/ToggleSwitch.h"
#include "editor/UiPalette.h"

SettingsView::SettingsView (SharedInterface& sharedToUse)
    : shared (sharedToUse)
{
    const auto& settings = shared.processor.interfaceSettings();
    // These names are what buttonClicked compares against, so a rename must be made in both
    // places.
    makeButton (tooltipsButton, "TOOLTIPS", true, settings.toolTips);
    makeButton (animationButton, "ANIMATION", true, settings.animationPlayer);
    makeButton (glowButton, "GLOW", true, settings.glowRenderer);

    const int factor = shared.processor.getOversamplingFactor();
    // The three oversampling buttons share one radio group; only the one matching the current
    // factor starts on, and a factor other than 1, 2 or 4 leaves all three off.
    makeButton (os1Button, "OS1", true, factor == 1).setRadioGroupId (oversamplingRadioGroup);
    makeButton (os2Button, "OS2", true, factor == 2).setRadioGroupId (oversamplingRadioGroup);
    makeButton (os4Button, "OS4", true, factor == 4).setRadioGroupId (oversamplingRadioGroup);

    // SAVE does not toggle, so its toggle state is never read.
    makeButton (saveButton, "SAVE", false, false);
}

SettingsView::~SettingsView() = default;

juce::TextButton& SettingsView::makeButton (std::unique_ptr<juce::TextButton>& button, const char* name, bool toggles, bool initialState)
{
    button = std::make_unique<juce::TextButton>();
    addAndMakeVisible (*button);
    button->setName (name);
    // Each button is fully transparent; paint draws its look from the button's bounds and state.
    button->setAlpha (0.0f);
    button->setClickingTogglesState (toggles);
    // dontSendNotification keeps buttonClicked from firing while the view is still being built.
    if (toggles)
        button->setToggleState (initialState, juce::dontSendNotification);
    button->addListener (this);
    return *button;
}

void SettingsView::resized()
{
    unit = shared.unit;
    const float u = unit, w = (float) getWidth(), h = (float) getHeight();
    // Example with unit 10 in an 800 by 600 editor: the panel is min(640, 500) = 500 wide and 180
    // tall at 150, 210, so c is 230 and the tooltips switch lands at 605, 263, truncated from
    // 263.75.
    const float panelW = juce::jmin (0.8f * w, 50.0f * u), panelH = 18.0f * u;
    const float x = (w - panelW) * 0.5f, y = (h - panelH) * 0.5f;
    panelBounds = { x, y, panelW, panelH };
    const float c = y + 2.0f * u;

    const auto place = [] (juce::Component& child, float cx, float cy, float cw, float ch)
    { child.setBounds ((int) cx, (int) cy, (int) cw, (int) ch); };
    // The toggle rows are 2 units apart, matching the 2-unit steps between the captions in paint.
    place (*tooltipsButton, x + panelW - 4.5f * u, c + 3.375f * u, 2.5f * u, 1.25f * u);
    place (*animationButton, x + panelW - 4.5f * u, c + 5.375f * u, 2.5f * u, 1.25f * u);
    place (*glowButton, x + panelW - 4.5f * u, c + 7.375f * u, 2.5f * u, 1.25f * u);
    place (*os1Button, x + panelW - 11.0f * u, c + 9.375f * u, 3.0f * u, 1.25f * u);
    place (*os2Button, x + panelW - 8.0f * u, c + 9.375f * u, 3.0f * u, 1.25f * u);
    place (*os4Button, x + panelW - 5.0f * u, c + 9.375f * u, 3.0f * u, 1.25f * u);
    place (*saveButton, x + panelW / 2.0f - 5.0f * u, c + 12.5f * u, 10.0f * u, 2.0f * u);
}

void SettingsView::paint (juce::Graphics& g)
{
    const float u = unit;
    const auto& panel = panelBounds;
    // The whole view is darkened first, so the editor behind shows through dimmed around the
    // panel.
    g.fillAll (uiPalette::ink.withAlpha ((juce::uint8) 0x8C));
    g.setColour (uiPalette::face);
    g.fillRoundedRectangle (panel, u);
    g.setColour (uiPalette::ink.withAlpha ((juce::uint8) 0x66));
    g.drawRoundedRectangle (panel, u, 0.1f * u);

    float t = panel.getY() + 2.0f * u;
    g.setColour (uiPalette::ink);
    g.setFont (shared.getFont (EmbeddedFaces::Weight::semibold, 1.75f * u));
    g.drawText ("Preferences", juce::Rectangle<float> (panel.getX() + 2.0f * u, t, panel.getWidth() - 4.0f * u, 2.0f * u), juce::Justification::centredLeft, true);
    t += 3.0f * u;

    g.setFont (shared.getFont (EmbeddedFaces::Weight::light, 1.25f * u));
    drawToggleRow (g, *tooltipsButton, "Show Tooltips", t);
    t += 2.0f * u;
    drawToggleRow (g, *animationButton, "Enable Animation", t);
    t += 2.0f * u;
    drawToggleRow (g, *glowButton, "Enable Glow Effects", t);
    drawOversamplingRow (g, "Oversampling", t + 2.0f * u);

    auto& save = *saveButton;
    // The save colour follows the transparent button's pressed and hover state.
    g.setColour (save.isDown() ? uiPalette::accent : save.isOver() ? uiPalette::ink : uiPalette::inkSecondary);
    g.fillRoundedRectangle (save.getBounds().toFloat(), 0.35f * u);
    g.setColour (uiPalette::face);
    g.setFont (shared.getFont (EmbeddedFaces::Weight::semibold, 1.25f * u));
    g.drawText ("Save", save.getBounds().toFloat(), juce::Justification::centred, true);
}

void SettingsView::drawToggleRow (juce::Graphics& g, juce::Button& button, const juce::String& caption, float rowY)
{
    const float u = unit;
    // ToggleSwitch draws the switch into the button's bounds from its toggle state.
    ToggleSwitch::draw (g, button.getBounds().toFloat(), button.getToggleState(), u);

    g.setColour (uiPalette::ink);
    g.drawText (caption, juce::Rectangle<float> (panelBounds.getX() + 2.0f * u, rowY, 0.6f * panelBounds.getWidth(), 1.5f * u),
                juce::Justification::centredLeft, true);
}

void SettingsView::drawOversamplingRow (juce::Graphics& g, const juce::String& caption, float rowY)
{
    const float u = unit;
    juce::Path strip;
    // The strip spans from the 1x to the 4x button, which resized places left to right.
    strip.addRoundedRectangle (os1Button->getBounds().toFloat().getUnion (os4Button->getBounds().toFloat()), 0.5f * u);
    g.setColour (uiPalette::inkSecondary);
    g.fillPath (strip);

    const std::pair<juce::TextButton*, const char*> radios[] = { { os1Button.get(), "1x" }, { os2Button.get(), "2x" }, { os4Button.get(), "4x" } };
    for (const auto& [button, label] : radios)
        if (button->getToggleState())
        {
            const auto b = button->getBounds().toFloat();
            const float r = 0.1f * u;
            g.setColour (uiPalette::accent);
            g.fillRoundedRectangle (b.getX() + r, b.getY() + r, juce::jmax (0.0f, b.getWidth() - 2.0f * r), juce::jmax (0.0f, b.getHeight() - 2.0f * r), 0.4f * u);
            break;
        }

    g.setFont (shared.getFont (EmbeddedFaces::Weight::light, 1.0f * u));
    for (const auto& [button, label] : radios)
    {
        // Labels are dark on the lit segment and light on the grey strip.
        g.setColour (button->getToggleState() ? uiPalette::ink : uiPalette::face);
        g.drawText (label, button->getBounds().toFloat(), juce::Justification::centred, true);
    }

    g.setColour (uiPalette::ink);
    g.setFont (shared.getFont (EmbeddedFaces::Weight::light, 1.25f * u));
    g.drawText (caption, juce::Rectangle<float> (panelBounds.getX() + 2.0f * u, rowY, 0.6f * panelBounds.getWidth(), 1.5f * u),
                juce::Justification::centredLeft, true);
}

void SettingsView::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition().toFloat();
    // Clicks on a button go to that button, not here; a click inside the panel that misses every
    // button does nothing.
    if (! panelBounds.contains (p))
        close();
}

void SettingsView::close()
{
    // removeChildComponent only detaches the view; it is not deleted here.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

void SettingsView::buttonClicked (juce::Button* button)
{
    auto& p = shared.processor;
    auto& settings = p.interfaceSettings();
    // The button's name picks the action; for the oversampling buttons the trailing digit is the
    // factor, so OS4 gives 4.
    const auto name = button->getName();

    if (name == "TOOLTIPS")
    {
        // Tooltips are also switched on or off at once through the shared interface.
        settings.toolTips = button->getToggleState();
        shared.setTooltipsShown (settings.toolTips);
    }
    else if (name == "ANIMATION")
        settings.animationPlayer = button->getToggleState();
    else if (name == "GLOW")
        settings.glowRenderer = button->getToggleState();
    else if (name == "OS1" || name == "OS2" || name == "OS4")
    {
        // The radio being switched off by its neighbour hears a click too; only the chosen one acts.
        if (button->getToggleState())
            p.setOversamplingFactor (name.getTrailingIntValue());
    }
    else if (name == "SAVE")
    {
        // Saving writes every change made so far; the return skips the repaint because the view
        // has just removed itself.
        p.saveGlobals();
        close();
        return;
    }

    // Redraws so the clicked switch or radio shows its new state.
    repaint();
}
