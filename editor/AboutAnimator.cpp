/*
 * Drives the about view's background from a 33 ms timer. The constructor fills the 192 cell flags
 * by coin tosses from the random source. Each step, taken only while the interface's
 * animationPlayer setting is on, advances the wave phase and flips each cell with a 1.2% chance.
 * paint reads both to draw 8 rows of 24 hexagons.
 */
#include "editor/AboutAnimator.h"

#include "editor/HexagonField.h"
#include "editor/UiPalette.h"

#include <cmath>

AboutAnimator::AboutAnimator (SharedInterface& sharedToUse, juce::int64 seed)
    : shared (sharedToUse)
{
    // A zero seed keeps the generator's own seed, so only a nonzero seed makes the pattern
    // repeatable.
    if (seed != 0)
        random.setSeed (seed);

    for (auto& cell : cells)
        cell = random.nextFloat() < 0.5f;

    setInterceptsMouseClicks (false, false);
    startTimer (intervalMs);
}

AboutAnimator::~AboutAnimator()
{
    stopTimer();
}

void AboutAnimator::step()
{
    if (! shared.processor.interfaceSettings().animationPlayer)
        return;

    phase += 0.045f;
    for (auto& cell : cells)
        if (random.nextFloat() < 0.012f)
            cell = ! cell;
    repaint();
}

void AboutAnimator::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w < 4.0f || h < 4.0f)
        return;

    // The level display's field, its nearest row three quarters down.
    const HexagonField f (w, 0.75f * h);
    juce::Path hexagon;
    const juce::PathStrokeType stroke (f.strokeW);
    // Rows go from farthest (t = 7) to nearest, so nearer hexagons cover those behind; fade falls
    // from 1 at t = 0 to 0.3 at t = 7.
    for (int t = 7; t >= 0; --t)
    {
        const float z0 = (float) t * 1.5f * f.r + f.halfR;
        const float shift = (t % 2) != 0 ? f.halfP : 0.0f;
        const float fade = 1.0f - 0.7f * (float) t / 7.0f;
        for (int j = 0; j < 24; ++j)
        {
            const float level = (std::sin (0.7f * phase - 0.45f * (float) t + 0.3f * (float) j) * 0.5f + 0.5f) * 0.55f;
            f.hexagon (hexagon, (float) j * f.p + f.x0 + shift, -(level * f.heightScale) - f.lift, z0);

            const float alpha = level * fade * 0.85f;
            if (alpha >= 0.0f && juce::jmin (alpha, 1.0f) > 0.015f)
            {
                // Cells are row-major: t = 2, j = 5 reads cells[53].
                g.setColour ((cells[(size_t) (t * 24 + j)] ? uiPalette::accentWarm : uiPalette::accent).withAlpha (juce::jmin (alpha, 1.0f)));
                g.fillPath (hexagon);
            }
            g.setColour (uiPalette::ink.withAlpha (fade * 0.35f));
            g.strokePath (hexagon, stroke);
        }
    }
}
