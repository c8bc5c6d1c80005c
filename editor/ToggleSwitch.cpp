/*
 * Draws the switch as a track with corners of half a unit, then a round thumb as high as the track
 * less 0.2u, inset 0.1u from the left edge, or from the right edge when on.
 */
#include "editor/ToggleSwitch.h"

#include "editor/UiPalette.h"

namespace ToggleSwitch
{
void draw (juce::Graphics& g, juce::Rectangle<float> b, bool on, float u)
{
    g.setColour (uiPalette::inkSecondary);
    g.fillRoundedRectangle (b, 0.5f * u);

    const float d = b.getHeight() - 0.2f * u;
    g.setColour (on ? uiPalette::accent : uiPalette::face);
    g.fillEllipse (on ? b.getRight() - d - 0.1f * u : b.getX() + 0.1f * u, b.getY() + 0.1f * u, d, d);
}
} // namespace ToggleSwitch
