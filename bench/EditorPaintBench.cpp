#include <benchmark/benchmark.h>

#include "editor/GlowCache.h"
#include "editor/HexagonField.h"
#include "editor/Knob.h"
#include "editor/KnobPainter.h"
#include "editor/Shadows.h"
#include "editor/SharedInterface.h"
#include "editor/UiPalette.h"
#include "plugin/VellomarAudioProcessor.h"
#include "tests/common/TempHome.h"

#include <memory>

namespace
{
// The eleven knobs the editor shows, glow on: seven on its face where it lays them out, four
// on the tape panel, all in a window that paints nothing else.
struct KnobWindow
{
    explicit KnobWindow (int width)
    {
        processor = std::make_unique<VellomarAudioProcessor>();
        processor->interfaceSettings().glowRenderer = true;
        shared = std::make_unique<SharedInterface> (*processor, processor->getParameterState());
        window.setSize (width, width / 3);
        layOut (width);
    }

    ~KnobWindow()
    {
        knobs.clear();
        shared.reset();
        processor.reset();
    }

    void layOut (int width)
    {
        const float s = (float) width / 900.0f;
        shared->unit = (float) width * 0.01f;
        // Bounds at 900 × 300, scaled: the face's seven, then the tape panel's four.
        const juce::Rectangle<int> at900[] = {
            { 125, 154, 68, 124 }, { 284, 154, 68, 124 }, { 410, 154, 68, 124 }, { 495, 154, 68, 124 },
            { 583, 116, 58, 115 }, { 583, 200, 58, 115 }, { 783, 154, 68, 124 },
            { 290, 100, 60, 110 }, { 370, 100, 60, 110 }, { 450, 100, 60, 110 }, { 530, 100, 60, 110 },
        };
        const char* ids[] = { "Drive", "Tone", "Time", "Feedback", "NoiseAmount", "Width", "Mix",
                              "Wow", "Flutter", "SpliceFreq", "SpliceDepth" };
        if (knobs.isEmpty())
            for (int k = 0; k < 11; ++k)
            {
                auto* knob = knobs.add (new qv::Knob (KnobPainter::createStandardPainter (*shared, true, {}), juce::ParameterID (ids[k], 100)));
                knob->setName (ids[k]);
                knob->setRange (0.0, 100.0);
                knob->setValue (20.0 + 6.0 * k);
                knob->setKnobColour (uiPalette::accent);
                knob->setMode (k == 1 ? 2 : 0);
                window.addAndMakeVisible (knob);
            }
        for (int k = 0; k < 11; ++k)
            knobs[k]->setBounds ((at900[k].toFloat() * s).toNearestInt());
        window.setSize (width, width / 3);
    }

    void paint (juce::Image& image)
    {
        juce::Graphics g (image);
        window.paintEntireComponent (g, true);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TempHome home;
    std::unique_ptr<VellomarAudioProcessor> processor;
    std::unique_ptr<SharedInterface> shared;
    juce::Component window;
    juce::OwnedArray<qv::Knob> knobs;
};
} // namespace

// A repaint of all eleven knobs when nothing has changed since the last: every fixed layer and
// glow comes from its cache.
static void knobsCachedRepaint (benchmark::State& state)
{
    const int width = (int) state.range (0);
    KnobWindow knobs (width);
    juce::Image image (juce::Image::ARGB, width, width / 3, true);
    knobs.paint (image);
    for (auto _ : state)
    {
        knobs.paint (image);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
BENCHMARK (knobsCachedRepaint)->Arg (1800)->Arg (900)->Unit (benchmark::kMillisecond);

// The first repaint after the window changed size: every knob remakes its layers.
static void knobsRepaintAfterResize (benchmark::State& state)
{
    const int width = (int) state.range (0);
    KnobWindow knobs (width);
    juce::Image image (juce::Image::ARGB, width, width / 3, true);
    bool wide = false;
    for (auto _ : state)
    {
        wide = ! wide;
        knobs.layOut (wide ? width : width - 3);
        knobs.paint (image);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
BENCHMARK (knobsRepaintAfterResize)->Arg (1800)->Arg (900)->Unit (benchmark::kMillisecond);

namespace
{
// The loudest cell's glow at 1800 × 600: its mask blurred afresh, as every frame with a loud
// band makes it.
void glowMask (benchmark::State& state)
{
    const bool glowOn = true;
    const Shadows shadows (glowOn);
    const HexagonField f (1800.0f, 600.0f - 16.25f * 18.0f, 0.6f);
    juce::Path cell;
    f.hexagon (cell, 11.0f * f.p + f.x0, -0.8f * f.heightScale - f.lift, f.halfR);
    for (auto _ : state)
        benchmark::DoNotOptimize (shadows.makeDropMask (cell, f.glowRadius(), f.glowSpread(), 1.0f));
}
} // namespace

BENCHMARK (glowMask)->Unit (benchmark::kMicrosecond);

namespace
{
// The same glow as the level display takes it from its kept masks, the level moving by the
// argument's thousandths a frame between 0.3 and 1 (0: a steady peak, every frame reuses the
// mask; 4: a slowly moving peak, a new mask every few frames).
void glowFromCache (benchmark::State& state)
{
    const bool glowOn = true;
    const Shadows shadows (glowOn);
    const HexagonField f (1800.0f, 600.0f - 16.25f * 18.0f, 0.6f);
    GlowCache cache;
    const float move = (float) state.range (0) * 0.001f;
    float level = 0.8f, direction = 1.0f;
    for (auto _ : state)
    {
        level += move * direction;
        if (level > 1.0f || level < 0.3f)
            direction = -direction;
        benchmark::DoNotOptimize (cache.get (shadows, f, 11, -level * f.heightScale - f.lift, 1.0f));
    }
}
} // namespace

BENCHMARK (glowFromCache)->Arg (0)->Arg (4)->Unit (benchmark::kMicrosecond);
