#pragma once

#include "common/TempHome.h"
#include "editor/Animator.h"
#include "editor/SharedInterface.h"
#include "plugin/VellomarAudioProcessor.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <memory>

// A processor in a temporary home with the editor's shared context around it, and a clock the
// test moves by hand.
struct EditorFixture : ::testing::Test
{
    EditorFixture()
    {
        ignoreXErrors();
        processor = std::make_unique<VellomarAudioProcessor>();
        shared = std::make_unique<SharedInterface> (*processor, processor->getParameterState());
        shared->animationClock = [this] { return clockMs; };
    }

    ~EditorFixture() override
    {
        shared.reset();
        processor.reset();
    }

    // JUCE installs no X error handler outside an application; without one a harmless error
    // (such as a window property JUCE sets with an unknown atom) ends the process.
    static void ignoreXErrors()
    {
        static const bool installed = [] { XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }); return true; }();
        juce::ignoreUnused (installed);
    }

    static bool hasDisplay() { return std::getenv ("DISPLAY") != nullptr; }

    // Mouse events as JUCE delivers them, at positions in c's coordinates.
    static juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::Point<float> downAt, bool dragged = false)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt, now, 1, dragged);
    }
    static juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p) { return mouseAt (c, p, p); }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor->getParameterState().getParameter (id); }

    TempHome home;
    std::unique_ptr<VellomarAudioProcessor> processor;
    std::unique_ptr<SharedInterface> shared;
    double clockMs = 1000.0;
};
