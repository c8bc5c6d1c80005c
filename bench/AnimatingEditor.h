#pragma once

#include "editor/VellomarAudioProcessorEditor.h"
#include "plugin/VellomarAudioProcessor.h"
#include "tests/common/TempHome.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// The editor as it animates in a host: glow and animation on, the level display fed band
// levels recorded from the processor's analyser while a drum-and-chord-like signal played, one
// set per 33 ms. A frame is one update of the levels and a paint of the whole window. The
// frame benchmark and the frame probe (callgrind's count, pictures) share it.
struct AnimatingEditor
{
    // seed: the level display's thresholds (0 leaves the random ones); drive and feedback in
    // percent (negative: the defaults).
    explicit AnimatingEditor (int width, juce::int64 seed = 0, float drive = -1.0f, float feedback = -1.0f)
    {
        processor = std::make_unique<VellomarAudioProcessor>();
        processor->interfaceSettings().glowRenderer = true;
        processor->interfaceSettings().animationPlayer = true;
        setPercent ("Drive", drive);
        setPercent ("Feedback", feedback);
        recordBandLevels();
        editor = std::make_unique<VellomarAudioProcessorEditor> (*processor, processor->getParameterState());
        editor->setSize (width, width / 3);
        if (seed != 0)
            editor->getLevelDisplay()->reseed (seed);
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

    void setPercent (const char* id, float percent)
    {
        if (percent < 0.0f)
            return;
        if (auto* parameter = processor->getParameterState().getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (percent));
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
        if (scale != 1.0f)
            g.addTransform (juce::AffineTransform::scale (scale));
        editor->paintEntireComponent (g, true);
    }

    // A frame as a window on screen paints it: only what the level display asked to repaint
    // (where the field was and is), cleared first as the Linux window's buffer is.
    void repaintedFrame()
    {
        auto* display = editor->getLevelDisplay();
        const auto before = display->fieldArea();
        display->updateLevels();
        const auto area = before.getUnion (display->fieldArea());
        image.clear (area);
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        editor->paintEntireComponent (g, true);
    }

    // Paints frames at this many pixels a unit (a high-density screen's).
    void setScale (float newScale)
    {
        scale = newScale;
        image = juce::Image (juce::Image::ARGB, juce::roundToInt ((float) editor->getWidth() * scale),
                             juce::roundToInt ((float) editor->getHeight() * scale), true);
    }

    TempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<VellomarAudioProcessor> processor;
    std::unique_ptr<VellomarAudioProcessorEditor> editor;
    std::vector<VellomarEyeCandy::Bands> recording;
    size_t next = 0;
    std::uint64_t frames = 0;
    juce::Image image;
    float scale = 1.0f;
};
