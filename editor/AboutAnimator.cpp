#include "editor/AboutAnimator.h"

#include "editor/UiPalette.h"

#include <cmath>

AboutAnimator::AboutAnimator (SharedInterface& sharedToUse, juce::int64 seed)
    : shared (sharedToUse)
{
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
    if (! shared.processor.animationPlayer)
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

    const float R = w * 0.92f / 41.569218f;
    const float s = R * 1.7320508f;
    const float x0 = s / 2.0f - 12.0f * s;
    const float L = 1.1f * R;
    const float S = std::sin (1.3f), C = std::cos (1.3f);
    const float k = 1.0f / (9.0f * R);
    const float cx = w * 0.5f;
    const float B = 2.45f * R;
    const float outlineWidth = juce::jmax (0.05f * R, 0.5f);
    const float cy = 0.75f * h - (-L * C - 0.5f * R * S) / ((0.5f * R * C - L * S) * k + 1.0f);

    const auto project = [&] (float x, float y, float z)
    {
        const float d = 1.0f / ((z * C + y * S) * k + 1.0f);
        return juce::Point<float> (x * d + cx, (y * C - z * S) * d + cy);
    };

    juce::Path hexagon;
    const juce::PathStrokeType stroke (outlineWidth);
    for (int t = 7; t >= 0; --t)
    {
        const float z0 = (float) t * 1.5f * R + 0.5f * R;
        const float shift = (t % 2) != 0 ? s / 2.0f : 0.0f;
        const float fade = 1.0f - 0.7f * (float) t / 7.0f;
        for (int j = 0; j < 24; ++j)
        {
            const float level = (std::sin (0.7f * phase - 0.45f * (float) t + 0.3f * (float) j) * 0.5f + 0.5f) * 0.55f;
            const float y = -(level * B) - L;
            const float xc = (float) j * s + x0 + shift;
            hexagon.clear();
            for (int l = 0; l < 6; ++l)
            {
                const float a = (float) l * juce::MathConstants<float>::pi / 3.0f + juce::MathConstants<float>::pi / 6.0f;
                const auto p = project (std::cos (a) * R + xc, y, std::sin (a) * R + z0);
                if (l == 0)
                    hexagon.startNewSubPath (p);
                else
                    hexagon.lineTo (p);
            }
            hexagon.closeSubPath();

            const float alpha = level * fade * 0.85f;
            if (alpha >= 0.0f && juce::jmin (alpha, 1.0f) > 0.015f)
            {
                g.setColour ((cells[(size_t) (t * 24 + j)] ? uiPalette::accentWarm : uiPalette::accent).withAlpha (juce::jmin (alpha, 1.0f)));
                g.fillPath (hexagon);
            }
            g.setColour (uiPalette::ink.withAlpha (fade * 0.35f));
            g.strokePath (hexagon, stroke);
        }
    }
}
