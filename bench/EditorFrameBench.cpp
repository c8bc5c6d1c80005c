#include <benchmark/benchmark.h>

#include "editor/VellomarAudioProcessorEditor.h"
#include "plugin/VellomarAudioProcessor.h"
#include "tests/common/TempHome.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// The level display repaints the whole window every 33 ms, so a full frame of the animating
// editor (glow on) is the editor's CPU cost. The display is fed band levels recorded from the
// processor's analyser while a drum-and-chord-like signal played, one set per 33 ms.
struct AnimatingEditor
{
    explicit AnimatingEditor (int width)
    {
        processor = std::make_unique<VellomarAudioProcessor>();
        processor->interfaceSettings().glowRenderer = true;
        processor->interfaceSettings().animationPlayer = true;
        recordBandLevels();
        editor = std::make_unique<VellomarAudioProcessorEditor> (*processor, processor->getParameterState());
        editor->setSize (width, width / 3);
        editor->getLevelDisplay()->setBandSource ([this] (VellomarEyeCandy::Bands& bands)
        {
            bands = recording[next];
            next = (next + 1) % recording.size();
            return ++frames;
        });
        image = juce::Image (juce::Image::ARGB, width, width / 3, true);
    }

    ~AnimatingEditor()
    {
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
    }

    void recordBandLevels()
    {
        constexpr double rate = 44100.0;
        constexpr int block = 1455; // 33 ms
        processor->prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int frame = 0; frame < 90; ++frame)
        {
            for (int i = 0; i < block; ++i)
            {
                const double t = (frame * block + i) / rate;
                const double beat = std::fmod (t, 0.5);
                const double kick = std::exp (-beat * 30.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * beat);
                const double chord = 0.15 * (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t) + std::sin (2.0 * juce::MathConstants<double>::pi * 277.2 * t)
                                             + std::sin (2.0 * juce::MathConstants<double>::pi * 329.6 * t));
                const double hat = std::fmod (t, 0.25) < 0.02 ? 0.2 * std::sin (t * 91234.0) : 0.0;
                const auto x = (float) (0.6 * kick + chord + hat);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            processor->processBlock (buffer, midi);
            VellomarEyeCandy::Bands bands {};
            processor->copyBandLevels (bands);
            if (frame >= 10)
                recording.push_back (bands);
        }
    }

    void frame()
    {
        editor->getLevelDisplay()->updateLevels();
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }

    TempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<VellomarAudioProcessor> processor;
    std::unique_ptr<VellomarAudioProcessorEditor> editor;
    std::vector<VellomarEyeCandy::Bands> recording;
    size_t next = 0;
    std::uint64_t frames = 0;
    juce::Image image;
};

void editorFrame (benchmark::State& state)
{
    AnimatingEditor window ((int) state.range (0));
    for (int i = 0; i < 5; ++i)
        window.frame(); // caches made, history filled
    for (auto _ : state)
        window.frame();
}
} // namespace

BENCHMARK (editorFrame)->Arg (900)->Arg (1800)->Unit (benchmark::kMillisecond);
