/*
 * Each call is forwarded to the lane that holds this modulator's state, found through home as a
 * set and an index in it. So the same code serves a modulator running alone or one of four run
 * side by side.
 */
#include "dsp/WowFlutterModulator.h"

WowFlutterModulator::WowFlutterModulator()
{
    // Every modulator starts its oscillations at its own random phases.
    seedRandom (juce::Random::getSystemRandom().nextInt64());
}

void WowFlutterModulator::seedRandom (juce::int64 seed)
{
    home.set().seedLane (home.index(), seed);
}

void WowFlutterModulator::prepare (double newSampleRate)
{
    home.set().prepareLane (home.index(), newSampleRate, splicePitch, spliceAmp);
}

void WowFlutterModulator::setLatencyPad (int samples) noexcept
{
    home.set().padLane (home.index(), samples);
}

void WowFlutterModulator::reset()
{
    home.set().resetLane (home.index(), splicePitch, spliceAmp);
}

float WowFlutterModulator::processSample (float x)
{
    // The sample runs through the set home.alone() gives, after this modulator's settings are
    // copied into its lane 0.
    auto& own = home.alone();
    own.takeSettings (0, *this);
    alignas (16) float y[4];
    // The input and wowDepth are broadcast to all four lanes, but only the first lane's output is
    // returned.
    Lane::store (y, own.process (FloatLanes::broadcast (x), FloatLanes::broadcast (wowDepth), 1));
    return y[0];
}
