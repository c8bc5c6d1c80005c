/*
 * Builds a question's two answer buttons and places them under a panel centred in the window. The
 * buttons draw nothing themselves; paintAnswers paints their faces, captioned with each button's
 * translated component ID.
 */
#include "presets/BrowserQuestion.h"

#include "presets/BrowserPalette.h"

BrowserQuestion::BrowserQuestion (const char* actionId, juce::Typeface::Ptr bold)
    : boldTypeface (std::move (bold))
{
    const char* const ids[] = { actionId, "Cancel" };
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i] = std::make_unique<juce::TextButton>();
        addAndMakeVisible (*buttons[i]);
        buttons[i]->setComponentID (ids[i]);
        // The button stays in place for mouse handling, but only the face from paintAnswers is
        // seen.
        buttons[i]->setAlpha (0.0f);
        buttons[i]->addListener (this);
    }
}

void BrowserQuestion::resized()
{
    const auto u = layoutUnit();
    const auto w = (float) getWidth(), h = (float) getHeight();

    // Example at u = 9: the panel is 270 × 144 pixels, centred. Both buttons sit 108 pixels below
    // its top; Cancel ends half a unit left of the centre and the action starts half a unit right
    // of it.
    panelArea = { w * 0.5f - 15.0f * u, h * 0.5f - 8.0f * u, 30.0f * u, 16.0f * u };
    const auto y0 = panelArea.getY();
    buttons[1]->setBounds (rounded (w * 0.5f - 10.5f * u, y0 + 12.0f * u, 10.0f * u, 3.0f * u));
    buttons[0]->setBounds (rounded (w * 0.5f + 0.5f * u, y0 + 12.0f * u, 10.0f * u, 3.0f * u));
}

juce::Font BrowserQuestion::boldFont (float height) const
{
    return (boldTypeface != nullptr ? juce::Font (boldTypeface) : juce::Font()).withHeight (height);
}

void BrowserQuestion::paintAnswers (juce::Graphics& g) const
{
    const auto u = layoutUnit();
    // English captions get 1.15 units of height and every other language one unit.
    g.setFont (boldFont (language == "en" ? 1.15f * u : u));
    for (const auto& button : buttons)
        paintButtonFace (g, *button, browserPalette::teal, browserPalette::blue.withAlpha ((juce::uint8) 0x40),
                         TRANS (button->getComponentID()));
}
