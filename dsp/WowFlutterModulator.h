#pragma once

#include "dsp/TransportLanes.h"

#include <juce_core/juce_core.h>

// One tape channel's transport (see TransportLanes): the settings the owner writes directly
// between samples, and a lane holding the state. The lane is the first of the modulator's own
// set until four channels run side by side (see LaneHome).
class WowFlutterModulator
{
public:
    WowFlutterModulator();

    // Derives every rate-dependent value and sizes the delay line. Phases, settings, the random
    // walk and the wow rate keep their values.
    void prepare (double newSampleRate);

    // Clears the delay line, any running splice, the random walk and the wow rate.
    void reset();

    float processSample (float x);

    // Whole samples added to the transport's delay (0 to longestLatencyPad), so the tape's
    // whole latency can be the same whatever else in the channel delays it. Allocates nothing.
    void setLatencyPad (int samples) noexcept;
    static constexpr int longestLatencyPad = TransportLanes::longestLatencyPad;

    // Restarts the random source from a seed and redraws the start phases from it, so two
    // modulators given the same seed move alike (tests compare chains sample by sample).
    void seedRandom (juce::int64 seed);

    // The random source alone: its next draws, and where it stands (48 bits).
    void restartRandom (juce::int64 seed) noexcept { home.set().seeds[home.index()] = seed; }
    juce::int64 randomSeed() const noexcept { return home.set().seeds[home.index()] & 0xffffffffffffLL; }

    // Puts the phases on their grid and sets the oscillators' sines from them, and the wow's
    // rotation from its present rate. The step does this itself every 10 ms.
    void resyncOscillators() noexcept { home.set().resyncLane (home.index()); }

    // The wow-free delay in samples.
    float nominalDelay() const noexcept { return valueOf (&TransportLanes::nominalDelay); }

    // This modulator's value of a field of the lanes, and a new value for it.
    float valueOf (FloatLanes TransportLaneValues::*field) const noexcept { return home.valueOf (field); }
    int valueOf (IntLanes TransportLaneValues::*field) const noexcept { return home.valueOf (field); }
    void setValue (FloatLanes TransportLaneValues::*field, float value) noexcept { home.setValue (field, value); }
    void setValue (IntLanes TransportLaneValues::*field, int value) noexcept { home.setValue (field, value); }

    // The delay line: lineSize places, then a copy of the first three.
    const std::vector<float>& line() const noexcept { return home.set().lineStore[(size_t) home.index()]; }

    // Moves the state into a lane of a set (the lane's present holder takes its own back); a
    // no-op where it already is. Allocates nothing.
    void runIn (TransportLanes& set, int laneInSet) noexcept { home.runIn (set, laneInSet); }

    float wowDepth = 0.05f;     // 0..0.2
    float flutterDepth = 0.05f; // 0..0.2
    float spliceRate = 1.0f;    // average splices per second
    float spliceDepth = 1.0f;   // 0..1
    bool splicePitch = true;
    bool spliceAmp = true;

private:
    LaneHome<TransportLanes> home;

    JUCE_DECLARE_NON_COPYABLE (WowFlutterModulator)
};
