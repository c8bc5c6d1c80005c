/*
 * Paints the noise picker: an ink outline box without the base class's fill, its two dots drawn in
 * ink inside the box, then the choice text in ink.
 */
#include "editor/NoisePicker.h"

void NoisePicker::paint (juce::Graphics& g)
{
    const float u = unit, w = (float) getWidth();
    g.setColour (uiPalette::ink);
    g.drawRoundedRectangle (2.0f * u, 0.2f * u, juce::jmax (0.0f, w - 4.0f * u), 1.85f * u, 0.5f * u, 0.1f * u);

    g.fillEllipse (2.75f * u, 0.875f * u, 0.5f * u, 0.5f * u);
    g.fillEllipse (w - 3.25f * u, 0.875f * u, 0.5f * u, 0.5f * u);

    paintChoiceText (g, uiPalette::ink);
}
